#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/animation_frame.h"

namespace tarvalis {

// A file larger than this is not copied.
inline constexpr std::uint64_t kGifMaxFileBytes = std::uint64_t{1} << 30;

// DecodeGifBytes over the whole file at path or, when path is empty, over a private copy of
// size bytes at data. A file that cannot be opened, is not a regular file, is empty or is
// larger than kGifMaxFileBytes gives 0, as does no data.
std::int32_t DecodeAnimatedGif(std::vector<AnimationFrame>& frames, std::u16string_view path,
                               const std::uint8_t* data, std::int32_t size);

}  // namespace tarvalis

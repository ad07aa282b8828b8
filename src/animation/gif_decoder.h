#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "animation/animation_frame.h"

namespace tarvalis {

// Decodes an animated GIF from the file at path or, when path is empty, from size bytes at
// data, into composed frames. frames holds one element on entry. Returns the number of frames
// when the trailer is reached, 0 on every failure (frames finished before it stay).
std::int32_t DecodeAnimatedGif(std::vector<AnimationFrame>& frames, std::u16string_view path,
                               const std::uint8_t* data, std::int32_t size);

}  // namespace tarvalis

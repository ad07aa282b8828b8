#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/animation_frame.h"

namespace tarvalis {

// Decodes an animated GIF from the file at path or, when path is empty, from size bytes at
// data, into composed frames. frames holds one element on entry. Returns the number of frames
// when the trailer is reached, 0 on every failure (frames finished before it stay).
//
// Data that ends early (in a block, a table, a descriptor or a frame's sub-blocks) ends the
// decode as the trailer would: a frame whose codes are cut off is finished with what it got,
// and the finished frames are counted. A sub-block of length 0 before the end code ends that
// frame's codes. Images above 2^24 pixels, frames kept above 2^26 pixels in all, or more than
// 65,536 frames count as images that cannot be created: the result is 0.
std::int32_t DecodeAnimatedGif(std::vector<AnimationFrame>& frames, std::u16string_view path,
                               const std::uint8_t* data, std::int32_t size);

}  // namespace tarvalis

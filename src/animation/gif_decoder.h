#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/animation_frame.h"

namespace tarvalis {

struct GifDecodeCounts;  // gif_decoder_internal.h, for the tests

// Decodes an animated GIF from bytes in memory, which are only read, into composed frames.
// frames holds one element on entry. Returns the number of frames when the trailer is reached,
// 0 on every failure (frames finished before it stay). counts, when given, is added to.
//
// Data that ends early (in a block, a table, a descriptor or a frame's sub-blocks) ends the
// decode as the trailer would: a frame whose codes are cut off is finished with what it got,
// and the finished frames are counted. A sub-block of length 0 before the end code ends that
// frame's codes. Images above 2^24 pixels, frames kept above 2^26 pixels in all, or more than
// 65,536 frames count as images that cannot be created: the result is 0.
std::int32_t DecodeGifBytes(std::vector<AnimationFrame>& frames, std::span<const std::uint8_t> data,
                            GifDecodeCounts* counts = nullptr);

}  // namespace tarvalis

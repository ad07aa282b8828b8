#pragma once

// giflib as the reference: decoding with DGifSlurp and composing the frames to 32-bit pixels
// the way DecodeAnimatedGif does (disposal 2 starts from an empty canvas, any other value from
// the previous frame; the transparent index leaves the canvas as it is), and writing test
// animations with giflib's own encoder.

#include <cstdint>
#include <vector>

namespace gifbench {

using Bytes = std::vector<std::uint8_t>;

struct Composed {
    int width = 0, height = 0;
    std::vector<std::vector<std::uint32_t>> frames;  // 0xAARRGGBB
    std::vector<int> delays;
};

bool GiflibDecode(const Bytes& file, Composed& out);

struct FrameSpec {
    int left, top, width, height;
    int disposal;
    int transparent;  // -1 none
    bool interlaced;
    bool localTable;
    std::vector<std::uint8_t> pixels;  // rows top to bottom
};

// Every table has `colours` entries (a power of two from 2 to 256).
Bytes WriteGif(int width, int height, const std::vector<FrameSpec>& frames, int colours = 256);

}  // namespace gifbench

#pragma once

// The pieces of the GIF decoder that the tests reach one by one.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "animation/gif_decoder.h"
#include "animation/palette_bitmap.h"
#include "core/animation_frame.h"

namespace tarvalis {

inline constexpr std::size_t kGifStackEntries = 4097;
inline constexpr std::size_t kGifSubBlockBytes = 280;
inline constexpr std::size_t kGifMaskEntries = 17;

// All canvases kept in the frame list together (256 MiB), so that thousands of frames of a
// large screen cannot exhaust memory.
inline constexpr std::uint64_t kGifMaxTotalPixels = std::uint64_t{1} << 26;
// All frame images of one file together, as declared: each is a zeroed bitmap of its declared
// size, so on a tiny or empty screen, where the canvases cost next to nothing, a few bytes per
// frame could otherwise make thousands of frames at the per-image cap.
inline constexpr std::uint64_t kGifMaxDecodedPixels = std::uint64_t{1} << 26;
// Frames of no pixels (a 0 x 0 screen, 12 bytes of file each) pass every pixel cap, yet each
// is an element of the list: ten million of them took 776 MB. Past this many frames the next
// counts as an image that cannot be created; the list then costs a few megabytes at most.
inline constexpr std::int32_t kGifMaxFrames = std::int32_t{1} << 16;
// ReadGifCode's answer when the data, or the frame's sub-blocks, end before a whole code.
inline constexpr std::int32_t kGifNoCode = -1;

struct GifDecodeState {
    const std::uint8_t* blockCursor = nullptr;
    std::int32_t interlacePass = 0;
    std::int32_t row = 0;
    std::uint8_t* topRow = nullptr;
    std::int32_t rowStride = 0;
    std::int32_t codeWidth = 0;
    std::int32_t bitsLeft = 0;
    std::int32_t blockBytesLeft = 0;
    std::uint32_t currentByte = 0;
    std::uint8_t useGlobalTable = 0;
    std::int32_t globalDepth = 0;
    std::uint8_t interlaced = 0;
    std::int32_t localDepth = 0;
};

// What one decode did, for the tests.
struct GifDecodeCounts {
    // The pixels of the strings that went through the pixel stack, not fitting in the row:
    // one per step of their prefix walk.
    std::uint64_t stackedPixels = 0;
};

// Entry n is 2^n - 1 for n = 0 ... 15, entry 16 is 0.
void FillGifMaskTable(std::uint32_t (&mask)[kGifMaskEntries]);

// Reads the next code of state.codeWidth bits (least significant bit first), refilling the
// sub-block buffer (kGifSubBlockBytes) from data at position when needed; newPosition gets the
// position after the last byte consumed. Returns kGifNoCode when the data ends or a sub-block
// of length 0 comes first: the frame has no more codes.
std::int32_t ReadGifCode(std::span<const std::uint8_t> data, std::size_t position,
                         std::size_t& newPosition, std::uint8_t* subBlockBuffer,
                         const std::uint32_t* maskTable, GifDecodeState& state);

// Packs the first pixelCount indices of rowBuffer into palette-bitmap row state.row and moves
// state.row on in the frame's row order. Rows past the frame's last one are dropped. An index
// that does not fit the depth keeps its low 4 bits at depth 4 and counts as set when not 0 at
// depth 1.
void StorePixelRow(const std::uint8_t* rowBuffer, std::int32_t pixelCount, std::int32_t frameHeight,
                   GifDecodeState& state);

// The depth a colour table of this many entries gets: 1, 4 or 8 bits.
std::int32_t GifDepthForEntries(std::int32_t entries);

}  // namespace tarvalis

#pragma once

// The palette bitmap a GIF frame is decoded into (packed device-independent layout, bottom-up)
// and its conversion to 32-bit pixels.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/image.h"

namespace tarvalis {

// A hostile file may declare 65535 x 65535: an image above this many pixels (64 MiB as 32-bit
// pixels) counts as one that cannot be created.
inline constexpr std::uint64_t kGifMaxImagePixels = std::uint64_t{1} << 24;

// ((depth x width + 31) div 32) x 4, in 64 bits so that it cannot wrap.
std::uint64_t GifRowStride(std::int32_t depth, std::uint32_t width);

// A palette bitmap whose header has been checked against its size.
struct PaletteBitmapView {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;
    std::uint32_t entries = 0;
    std::size_t stride = 0;
    const std::uint8_t* colourTable = nullptr;  // entries x (blue, green, red, 0)
    const std::uint8_t* rows = nullptr;         // bottom row first
};
bool ReadPaletteBitmap(std::span<const std::uint8_t> bitmap, PaletteBitmapView& view);
// The 32-bit pixel of every index the depth can hold.
void PaletteColours(const PaletteBitmapView& view, std::int16_t transparentIndex,
                    std::uint32_t (&colours)[256]);
// Pixels from..from+count-1 of frame row r (0 = top) into out; the caller keeps them inside
// the bitmap.
void PaletteRowToPixels(const PaletteBitmapView& view, const std::uint32_t (&colours)[256],
                        std::int32_t r, std::int32_t from, std::int32_t count, std::uint32_t* out);

// Converts a palette bitmap into a new 32-bit image. An index that the bitmap's colour table
// has no entry for gives opaque black (or transparent black when it is the transparent index).
// A bitmap whose header does not match its size gives an image of no pixels.
Image PaletteBitmapToImage(std::span<const std::uint8_t> bitmap, std::int16_t transparentIndex);

// In the header, so that the decoder's drawing inlines it.
// Calls put(i, pixel) for pixels from..from+count-1 of frame row r (0 = top).
template <typename Put>
void ForEachRowPixel(const PaletteBitmapView& view, const std::uint32_t (&colours)[256],
                     std::int32_t r, std::int32_t from, std::int32_t count, Put put) {
    const std::uint8_t* src =
        view.rows + view.stride * static_cast<std::size_t>(view.height - 1 - r);
    if (view.depth == 8) {
        src += from;
        for (std::int32_t i = 0; i < count; ++i) put(i, colours[src[i]]);
    } else if (view.depth == 4) {
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t x = from + i;
            const std::uint8_t v = src[x / 2];
            put(i, colours[(x & 1) ? (v & 0x0F) : (v >> 4)]);
        }
    } else {
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t x = from + i;
            put(i, colours[(src[x / 8] >> (7 - (x & 7))) & 1]);
        }
    }
}

}  // namespace tarvalis

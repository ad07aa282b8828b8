#include "animation/palette_bitmap.h"

#include "animation/image_draw.h"

namespace tarvalis {
namespace {

std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::uint64_t GifRowStride(std::int32_t depth, std::uint32_t width) {
    return ((static_cast<std::uint64_t>(depth) * width + 31) / 32) * 4;
}

bool ReadPaletteBitmap(std::span<const std::uint8_t> bitmap, PaletteBitmapView& view) {
    if (bitmap.size() < 40) return false;
    const std::uint8_t* b = bitmap.data();
    const std::uint32_t headerSize = GetU32(b);
    const std::int32_t width = static_cast<std::int32_t>(GetU32(b + 4));
    const std::int32_t height = static_cast<std::int32_t>(GetU32(b + 8));
    const std::int32_t depth = b[14] | (b[15] << 8);
    const std::uint32_t entries = GetU32(b + 32);
    if (headerSize != 40 || width < 0 || height < 0) return false;
    if (depth != 1 && depth != 4 && depth != 8) return false;
    if (entries > 256) return false;
    if (static_cast<std::uint64_t>(width) * height > kGifMaxImagePixels) return false;
    const std::uint64_t stride = GifRowStride(depth, static_cast<std::uint32_t>(width));
    const std::uint64_t rowsAt = 40 + 4 * std::uint64_t{entries};
    if (rowsAt + stride * static_cast<std::uint64_t>(height) > bitmap.size()) return false;
    view.width = width;
    view.height = height;
    view.depth = depth;
    view.entries = entries;
    view.stride = static_cast<std::size_t>(stride);
    view.colourTable = b + 40;
    view.rows = b + rowsAt;
    return true;
}

void PaletteColours(const PaletteBitmapView& view, std::int16_t transparentIndex,
                    std::uint32_t (&colours)[256]) {
    // An index past the table is black.
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t colour = 0;
        if (i < view.entries) {
            const std::uint8_t* e = view.colourTable + 4 * i;
            colour = MakePixel(0, e[2], e[1], e[0]);
        }
        const bool transparent = static_cast<std::int32_t>(i) == transparentIndex;
        colours[i] = colour | (transparent ? 0u : 0xFF000000u);
    }
}

void PaletteRowToPixels(const PaletteBitmapView& view, const std::uint32_t (&colours)[256],
                        std::int32_t r, std::int32_t from, std::int32_t count, std::uint32_t* out) {
    ForEachRowPixel(view, colours, r, from, count,
                    [out](std::int32_t i, std::uint32_t c) { out[i] = c; });
}

Image PaletteBitmapToImage(std::span<const std::uint8_t> bitmap, std::int16_t transparentIndex) {
    Image image;
    PaletteBitmapView view;
    if (!ReadPaletteBitmap(bitmap, view)) return image;
    std::uint32_t colours[256];
    PaletteColours(view, transparentIndex, colours);
    image.width = view.width;
    image.height = view.height;
    image.pixels.resize(static_cast<std::size_t>(view.width) * view.height);
    for (std::int32_t r = 0; r < view.height; ++r) {
        PaletteRowToPixels(view, colours, r, 0, view.width,
                           image.pixels.data() + static_cast<std::size_t>(r) * view.width);
    }
    return image;
}

}  // namespace tarvalis

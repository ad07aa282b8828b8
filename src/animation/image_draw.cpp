#include "animation/image_draw.h"

#include <algorithm>
#include <cstddef>

namespace tarvalis {
namespace {

bool Consistent(const Image& image) {
    if (image.width <= 0 || image.height <= 0) return false;
    return image.pixels.size() ==
           static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
}

}  // namespace

std::uint32_t BlendPixel(std::uint32_t source, std::uint32_t target) {
    const std::uint32_t sa = PixelAlpha(source);
    if (sa == 255) return source;
    if (sa == 0) return target;
    const std::uint32_t da = PixelAlpha(target);
    // Alpha kept scaled by 255 so that a transparent target gives the source back exactly.
    const std::uint32_t dw = da * (255 - sa);
    const std::uint32_t outScaled = sa * 255 + dw;
    auto channel = [&](std::uint32_t s, std::uint32_t d) {
        return (s * sa * 255 + d * dw + outScaled / 2) / outScaled;
    };
    return MakePixel((outScaled + 127) / 255, channel(PixelRed(source), PixelRed(target)),
                     channel(PixelGreen(source), PixelGreen(target)),
                     channel(PixelBlue(source), PixelBlue(target)));
}

void WritePixels(Image& target, std::int64_t x, std::int64_t y, const std::uint32_t* pixels,
                 std::int64_t count) {
    if (!Consistent(target) || pixels == nullptr || count <= 0) return;
    if (y < 0 || y >= target.height) return;
    std::int64_t from = 0;
    if (x < 0) from = -x;
    const std::int64_t to = std::min<std::int64_t>(count, target.width - x);
    if (from >= to) return;
    std::uint32_t* row = target.pixels.data() + static_cast<std::size_t>(y) * target.width;
    std::copy(pixels + from, pixels + to, row + (x + from));
}

void DrawImageBlended(Image& target, const Image& source, std::int64_t left, std::int64_t top) {
    if (!Consistent(target) || !Consistent(source)) return;
    const std::int64_t x0 = std::max<std::int64_t>(left, 0);
    const std::int64_t y0 = std::max<std::int64_t>(top, 0);
    const std::int64_t x1 = std::min<std::int64_t>(left + source.width, target.width);
    const std::int64_t y1 = std::min<std::int64_t>(top + source.height, target.height);
    if (x0 >= x1 || y0 >= y1) return;
    const std::size_t n = static_cast<std::size_t>(x1 - x0);
    for (std::int64_t y = y0; y < y1; ++y) {
        const std::uint32_t* s = source.pixels.data() +
                                 static_cast<std::size_t>(y - top) * source.width +
                                 static_cast<std::size_t>(x0 - left);
        std::uint32_t* d = target.pixels.data() + static_cast<std::size_t>(y) * target.width +
                           static_cast<std::size_t>(x0);
        BlendPixelRun(d, s, n);
    }
}

void BlendPixelRun(std::uint32_t* target, const std::uint32_t* source, std::size_t count) {
    // Decoded frames hold only alpha 0 and 255; a run without other values takes a plain
    // select, which the compiler turns into vector code.
    bool partial = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t a = source[i] >> 24;
        partial |= a != 0 && a != 255;
    }
    if (!partial) {
        for (std::size_t i = 0; i < count; ++i) {
            target[i] = (source[i] >> 24) != 0 ? source[i] : target[i];
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) target[i] = BlendPixel(source[i], target[i]);
}

}  // namespace tarvalis

#pragma once

#include <cstdint>
#include <vector>

namespace tarvalis {

// A 32-bit image with straight (not premultiplied) alpha. Each pixel is 0xAARRGGBB, which in
// little-endian memory is the byte order blue, green, red, alpha of a Windows 32-bit DIB.
// Rows run top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // width * height

    bool empty() const { return width <= 0 || height <= 0; }
    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

constexpr std::uint32_t PixelAlpha(std::uint32_t p) {
    return p >> 24;
}
constexpr std::uint32_t PixelRed(std::uint32_t p) {
    return (p >> 16) & 0xFF;
}
constexpr std::uint32_t PixelGreen(std::uint32_t p) {
    return (p >> 8) & 0xFF;
}
constexpr std::uint32_t PixelBlue(std::uint32_t p) {
    return p & 0xFF;
}
constexpr std::uint32_t MakePixel(std::uint32_t a, std::uint32_t r, std::uint32_t g,
                                  std::uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace tarvalis

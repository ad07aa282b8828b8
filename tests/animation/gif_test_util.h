#pragma once

#include <cstdint>
#include <vector>

#include "animation/gif_file.h"
#include "core/animation_frame.h"
#include "support/gif_encoder.h"

namespace tarvalis::test {

struct Decoded {
    std::int32_t result = 0;
    std::vector<AnimationFrame> frames;
};

// The list starts as the program makes it: one element, here marked so that a write shows.
inline constexpr std::int16_t kUntouchedDelay = 4321;

inline Decoded DecodeBytes(const Bytes& bytes) {
    Decoded d;
    d.frames.resize(1);
    d.frames[0].delay = kUntouchedDelay;
    d.result =
        DecodeAnimatedGif(d.frames, u"", bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return d;
}

inline bool Untouched(const Decoded& d) {
    return d.frames.size() == 1 && d.frames[0].delay == kUntouchedDelay &&
           d.frames[0].image.pixels.empty() && d.frames[0].image.width == 0;
}

constexpr std::uint32_t Opaque(std::uint32_t rgb) {
    return 0xFF000000u | rgb;
}

// The image of a frame as rows of pixels, for readable comparisons.
inline std::vector<std::vector<std::uint32_t>> Rows(const Image& image) {
    std::vector<std::vector<std::uint32_t>> rows;
    for (int y = 0; y < image.height; ++y) {
        rows.emplace_back(image.pixels.begin() + y * image.width,
                          image.pixels.begin() + (y + 1) * image.width);
    }
    return rows;
}

}  // namespace tarvalis::test

#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/image.h"

namespace tarvalis {

// Straight-alpha "source over": alpha 255 replaces the target pixel, alpha 0 leaves it as it
// is. Over a fully transparent target the source comes out unchanged.
std::uint32_t BlendPixel(std::uint32_t source, std::uint32_t target);

// Blends count source pixels over count target pixels, one by one as BlendPixel does.
void BlendPixelRun(std::uint32_t* target, const std::uint32_t* source, std::size_t count);

// Writes count pixels into row y from column x with all four channels as given, no blending.
// The part of the run that falls outside the image is left out.
void WritePixels(Image& target, std::int64_t x, std::int64_t y, const std::uint32_t* pixels,
                 std::int64_t count);

// Lays source over target with its top-left corner at (left, top), blending every pixel with
// BlendPixel; only the part inside the target is drawn. An image whose pixel store does not
// match its size is treated as having no pixels.
void DrawImageBlended(Image& target, const Image& source, std::int64_t left, std::int64_t top);

}  // namespace tarvalis

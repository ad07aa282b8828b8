// Feeds arbitrary bytes to the decoder and checks what it hands back: every frame it reports
// is in the list, has the logical screen's size and a pixel store of exactly that size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "animation/gif_file.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return 0;
    std::vector<tarvalis::AnimationFrame> frames(1);
    const std::int32_t result =
        tarvalis::DecodeAnimatedGif(frames, u"", data, static_cast<std::int32_t>(size));
    Require(result >= 0);
    Require(frames.size() >= 1);
    if (result > 0) Require(frames.size() == static_cast<std::size_t>(result));
    const bool decodedAny = frames.size() > 1 || !frames[0].image.pixels.empty() ||
                            frames[0].image.width != 0 || frames[0].image.height != 0;
    if (!decodedAny) return 0;
    Require(size >= 13);
    const int width = data[6] | (data[7] << 8);
    const int height = data[8] | (data[9] << 8);
    for (const auto& frame : frames) {
        Require(frame.image.width == width && frame.image.height == height);
        Require(frame.image.pixels.size() ==
                static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    }
    return 0;
}

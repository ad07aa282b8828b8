// make_progress_gif OUTPUT: writes the progress strip shown while a drive is cleaned. A run of
// grey blocks travels along a faint track inside a sunken frame; the background is colour 0,
// which every frame marks transparent so that the dialog face shows through. Ten frames move
// the run two blocks each and so loop seamlessly.
//
// The program expects the stream, with 9 zero bytes after it, to be exactly 10,819 bytes. The
// picture is fixed; the LZW parse is tuned (a clear code every N codes, strings of at most L
// pixels) until the size comes out exact, searching in a fixed order so that every run writes
// the same file.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gif_files/gif_writer.h"

namespace {

using giffiles::Bytes;

constexpr int kWidth = 220;
constexpr int kHeight = 19;
constexpr int kFrames = 10;
constexpr int kMinCodeSize = 5;
constexpr std::size_t kTotalBytes = 10819;
constexpr std::size_t kZeroTail = 9;
constexpr std::string_view kComment = "Tarvalis work-in-progress!";

// Colour 0 white, 1 black, 2 ... 31 greys from dark to light.
std::uint8_t GreyLevel(int index) {
    return static_cast<std::uint8_t>(16 + 8 * (index - 2));
}

// Index of the grey nearest to a level.
std::uint8_t Grey(int level) {
    const int index = std::clamp((level - 16 + 4) / 8 + 2, 2, 31);
    return static_cast<std::uint8_t>(index);
}

constexpr int kBlockWidth = 8;
constexpr int kBlockPitch = 11;  // 20 blocks across the strip
constexpr int kBlocks = kWidth / kBlockPitch;
constexpr int kRunLength = 6;

Bytes Picture(int frame) {
    Bytes p(static_cast<std::size_t>(kWidth) * kHeight, 0);
    auto at = [&](int x, int y) -> std::uint8_t& {
        return p[static_cast<std::size_t>(y) * kWidth + x];
    };
    // Sunken frame: dark above and left, light below and right.
    for (int x = 0; x < kWidth; ++x) {
        at(x, 0) = Grey(128);
        at(x, kHeight - 1) = Grey(248);
    }
    for (int y = 0; y < kHeight; ++y) {
        at(0, y) = Grey(128);
        at(kWidth - 1, y) = Grey(248);
    }
    at(kWidth - 1, 0) = Grey(200);
    at(0, kHeight - 1) = Grey(200);
    const int head = (frame * 2) % kBlocks;
    for (int b = 0; b < kBlocks; ++b) {
        // Distance behind the head of the run, wrapping round the strip.
        const int behind = (head - b + kBlocks) % kBlocks;
        const bool inRun = behind < kRunLength;
        const int x0 = 2 + b * kBlockPitch;
        for (int y = 3; y <= 15; ++y) {
            // Lighter at the top edge, darker at the bottom: a raised block.
            const int shade = (y == 3) ? 40 : (y == 15 ? -40 : (9 - y) * 3);
            for (int x = x0; x < x0 + kBlockWidth && x < kWidth - 1; ++x) {
                int level = inRun ? 56 + behind * 28 : 226;
                level += inRun ? shade : shade / 4;
                if (x == x0 || x == x0 + kBlockWidth - 1) level += inRun ? 18 : 6;
                at(x, y) = Grey(level);
            }
        }
    }
    return p;
}

// LZW with the reader's code widths; a clear code after every clearEvery codes and strings of
// at most maxString pixels (0: no limit), in the sub-blocks of one frame.
Bytes ImageData(const Bytes& pixels, int clearEvery, int maxString) {
    giffiles::LzwOptions options;
    options.clearEvery = clearEvery;
    options.maxString = maxString;
    return giffiles::GifBuilder().Pixels(kMinCodeSize, pixels, options).bytes();
}

Bytes Head() {
    // Colour 0 white, 1 black, 2 ... 31 greys from dark to light.
    giffiles::Palette palette = {0xFFFFFF, 0x000000};
    for (int i = 2; i < 32; ++i) palette.push_back(0x010101u * GreyLevel(i));
    // Colour resolution 7, unsorted; loop for ever.
    return giffiles::GifBuilder()
        .Header(kWidth, kHeight, palette)
        .Looping(0)
        .Comment({std::string(kComment)})
        .bytes();
}

Bytes Frame(const Bytes& data) {
    // Disposal 2, transparency on, delay 10, transparent index 0; no local table, not
    // interlaced.
    return giffiles::GifBuilder()
        .Control({2, true, 0, 10})
        .Descriptor(0, 0, kWidth, kHeight)
        .Raw(data)
        .bytes();
}

std::optional<Bytes> Build() {
    std::vector<Bytes> pictures;
    for (int f = 0; f < kFrames; ++f) pictures.push_back(Picture(f));
    const Bytes head = Head();
    const std::size_t fixed = head.size() + kFrames * (8 + 10) + 1 + kZeroTail;
    // Parses tried, in this order: a clear code after every clearEvery codes (0: only when the
    // table is full), strings of at most maxString pixels (0: no limit).
    std::vector<std::pair<int, int>> parses;
    for (int clearEvery = 0; clearEvery <= 200; ++clearEvery) {
        for (int maxString = 0; maxString <= 24; ++maxString)
            parses.emplace_back(clearEvery, maxString);
    }
    // The last frame's data size for each parse, first parse first.
    std::map<std::size_t, std::pair<int, int>> lastBySize;
    for (const auto& [c, l] : parses) {
        lastBySize.emplace(ImageData(pictures[kFrames - 1], c, l).size(), std::make_pair(c, l));
    }
    // The first nine frames share one parse; the last one makes up the remaining bytes.
    for (const auto& [c, l] : parses) {
        std::vector<Bytes> data;
        std::size_t sum = fixed;
        for (int f = 0; f + 1 < kFrames; ++f) {
            data.push_back(ImageData(pictures[f], c, l));
            sum += data.back().size();
        }
        if (sum >= kTotalBytes) continue;
        const auto last = lastBySize.find(kTotalBytes - sum);
        if (last == lastBySize.end()) continue;
        data.push_back(ImageData(pictures[kFrames - 1], last->second.first, last->second.second));
        Bytes out = head;
        for (const Bytes& d : data) {
            const Bytes frame = Frame(d);
            out.insert(out.end(), frame.begin(), frame.end());
        }
        out.push_back(0x3B);
        out.insert(out.end(), kZeroTail, 0);
        std::fprintf(stderr, "parse: clear every %d, strings up to %d; last frame %d, %d\n", c, l,
                     last->second.first, last->second.second);
        return out;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_progress_gif OUTPUT\n");
        return 2;
    }
    const std::optional<Bytes> gif = Build();
    if (!gif || gif->size() != kTotalBytes) {
        std::fprintf(stderr, "make_progress_gif: no parse gives %zu bytes\n", kTotalBytes);
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(gif->data()),
              static_cast<std::streamsize>(gif->size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_progress_gif: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

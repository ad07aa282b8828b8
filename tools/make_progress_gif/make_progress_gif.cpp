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
#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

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

struct Code {
    std::uint32_t value;
    int width;
};

// LZW with the reader's code widths; a clear code after every clearEvery codes and strings of
// at most maxString pixels (0: no limit).
std::vector<Code> Lzw(const Bytes& pixels, int clearEvery, int maxString) {
    const std::uint32_t clear = 1u << kMinCodeSize;
    const std::uint32_t firstFree = clear + 2;
    std::vector<Code> codes;
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::uint32_t> table;
    std::uint32_t next = firstFree;
    int sinceClear = 0;
    auto width = [&] {
        const std::uint32_t readerNext = sinceClear == 0 ? firstFree : next - 1;
        return std::min(std::max<int>(kMinCodeSize + 1, std::bit_width(readerNext)), 12);
    };
    codes.push_back({clear, kMinCodeSize + 1});
    std::uint32_t current = pixels[0];
    int length = 1;
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        auto found = table.find({current, pixels[i]});
        if (found != table.end() && (maxString == 0 || length < maxString)) {
            current = found->second;
            ++length;
            continue;
        }
        codes.push_back({current, width()});
        ++sinceClear;
        if (next < 4096 && found == table.end()) table[{current, pixels[i]}] = next;
        if (next < 4096) ++next;
        current = pixels[i];
        length = 1;
        if (next == 4096 || (clearEvery > 0 && sinceClear >= clearEvery)) {
            codes.push_back({clear, width()});
            table.clear();
            next = firstFree;
            sinceClear = 0;
        }
    }
    codes.push_back({current, width()});
    ++sinceClear;
    if (next < 4096) ++next;
    codes.push_back({clear + 1, width()});
    return codes;
}

Bytes ImageData(const std::vector<Code>& codes) {
    Bytes packed;
    std::uint64_t bits = 0;
    int count = 0;
    for (const Code& c : codes) {
        bits |= static_cast<std::uint64_t>(c.value) << count;
        count += c.width;
        while (count >= 8) {
            packed.push_back(static_cast<std::uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) packed.push_back(static_cast<std::uint8_t>(bits));
    Bytes out{static_cast<std::uint8_t>(kMinCodeSize)};
    for (std::size_t i = 0; i < packed.size(); i += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - i);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(i),
                   packed.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    out.push_back(0);
    return out;
}

void Put16(Bytes& out, int v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

Bytes Head() {
    Bytes out;
    const std::string_view signature = "GIF89a";
    out.insert(out.end(), signature.begin(), signature.end());
    Put16(out, kWidth);
    Put16(out, kHeight);
    out.push_back(0x80 | (7 << 4) | 4);  // global table of 32, colour resolution 7, unsorted
    out.push_back(0);                    // background index
    out.push_back(0);                    // aspect ratio
    const std::uint8_t rgb[2][3] = {{255, 255, 255}, {0, 0, 0}};
    for (const auto& c : rgb) out.insert(out.end(), c, c + 3);
    for (int i = 2; i < 32; ++i) out.insert(out.end(), 3, GreyLevel(i));
    // Loop for ever.
    const std::string_view app = "NETSCAPE2.0";
    out.insert(out.end(), {0x21, 0xFF, 0x0B});
    out.insert(out.end(), app.begin(), app.end());
    out.insert(out.end(), {0x03, 0x01, 0x00, 0x00, 0x00});
    out.insert(out.end(), {0x21, 0xFE, static_cast<std::uint8_t>(kComment.size())});
    out.insert(out.end(), kComment.begin(), kComment.end());
    out.push_back(0);
    return out;
}

Bytes Frame(const Bytes& data) {
    // Disposal 2, transparency on, delay 10, transparent index 0.
    Bytes out = {0x21, 0xF9, 0x04, 0x09, 0x0A, 0x00, 0x00, 0x00, 0x2C};
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, kWidth);
    Put16(out, kHeight);
    out.push_back(0x00);  // no local table, not interlaced
    out.insert(out.end(), data.begin(), data.end());
    return out;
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
        lastBySize.emplace(ImageData(Lzw(pictures[kFrames - 1], c, l)).size(),
                           std::make_pair(c, l));
    }
    // The first nine frames share one parse; the last one makes up the remaining bytes.
    for (const auto& [c, l] : parses) {
        std::vector<Bytes> data;
        std::size_t sum = fixed;
        for (int f = 0; f + 1 < kFrames; ++f) {
            data.push_back(ImageData(Lzw(pictures[f], c, l)));
            sum += data.back().size();
        }
        if (sum >= kTotalBytes) continue;
        const auto last = lastBySize.find(kTotalBytes - sum);
        if (last == lastBySize.end()) continue;
        data.push_back(
            ImageData(Lzw(pictures[kFrames - 1], last->second.first, last->second.second)));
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

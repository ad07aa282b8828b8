// make_gif_golden OUTDIR: writes small animations with giflib's encoder as OUTDIR/NAME.gif and
// what giflib decodes and composes from them as OUTDIR/NAME.txt (one line "frame N WxH delay D"
// per frame) and OUTDIR/NAME-NNN.pam (RGB_ALPHA, as gifframes writes them).

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gif_baseline/gif_baseline.h"
#include "gif_files/pam.h"

namespace {

using gifbench::Bytes;
using gifbench::FrameSpec;
using giffiles::WriteFileBytes;

std::vector<std::uint8_t> Pattern(int width, int height, int colours, int seed) {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int v = (x / 3 + y * 2 + seed) % colours;
            p[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint8_t>(((x * y + seed) % 7 == 0) ? (v * 5 + 1) % colours : v);
        }
    }
    return p;
}

struct Golden {
    const char* name;
    int width, height, colours;
    std::vector<FrameSpec> frames;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_gif_golden OUTDIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const Golden goldens[] = {
        {"two_colours",
         13,
         5,
         2,
         {{0, 0, 13, 5, 0, -1, false, false, Pattern(13, 5, 2, 0)},
          {3, 1, 6, 3, 1, 0, false, false, Pattern(6, 3, 2, 1)}}},
        {"sixteen_interlaced",
         17,
         11,
         16,
         {{0, 0, 17, 11, 1, -1, true, false, Pattern(17, 11, 16, 2)},
          {2, 3, 9, 8, 2, 5, true, true, Pattern(9, 8, 16, 3)},
          {0, 0, 5, 3, 1, 0, true, false, Pattern(5, 3, 16, 4)}}},
        {"subframes",
         40,
         30,
         256,
         {{0, 0, 40, 30, 1, -1, false, false, Pattern(40, 30, 256, 5)},
          {10, 5, 20, 10, 1, 7, false, true, Pattern(20, 10, 256, 6)},
          {30, 20, 20, 20, 2, -1, false, false, Pattern(20, 20, 256, 7)},
          {0, 25, 40, 5, 3, 1, true, false, Pattern(40, 5, 256, 8)},
          {5, 5, 1, 1, 0, -1, false, true, Pattern(1, 1, 256, 9)}}},
        {"four_colours",
         8,
         8,
         4,
         {{0, 0, 8, 8, 2, 3, false, false, Pattern(8, 8, 4, 10)},
          {4, 4, 8, 8, 1, 0, false, true, Pattern(8, 8, 4, 11)}}},
    };
    for (const Golden& g : goldens) {
        const Bytes gif = gifbench::WriteGif(g.width, g.height, g.frames, g.colours);
        gifbench::Composed composed;
        if (!gifbench::GiflibDecode(gif, composed)) {
            std::fprintf(stderr, "make_gif_golden: giflib cannot read %s\n", g.name);
            return 1;
        }
        const std::string base = g.name;
        std::string list;
        bool ok = WriteFileBytes(dir / (base + ".gif"), std::string(gif.begin(), gif.end()));
        for (std::size_t i = 0; i < composed.frames.size(); ++i) {
            char line[64], name[64];
            std::snprintf(line, sizeof line, "frame %zu %dx%d delay %d\n", i, composed.width,
                          composed.height, composed.delays[i]);
            list += line;
            std::snprintf(name, sizeof name, "%s-%03zu.pam", g.name, i);
            ok = ok && WriteFileBytes(
                           dir / name,
                           giffiles::PamBytes(composed.width, composed.height, composed.frames[i]));
        }
        ok = ok && WriteFileBytes(dir / (base + ".txt"), list);
        if (!ok) {
            std::fprintf(stderr, "make_gif_golden: cannot write into %s\n", argv[1]);
            return 1;
        }
    }
    return 0;
}

// gifframes FILE OUTDIR: decodes FILE as the program does and writes every composed frame as
// OUTDIR/frame-NNN.pam (RGB_ALPHA, straight alpha), then prints one line per frame and the
// decoder's result as "result R".

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "animation/gif_file.h"
#include "gif_files/pam.h"
#include "text/text.h"

namespace {

bool WritePam(const std::filesystem::path& file, const tarvalis::Image& image) {
    return giffiles::WriteFileBytes(file,
                                    giffiles::PamBytes(image.width, image.height, image.pixels));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gifframes FILE OUTDIR\n");
        return 2;
    }
    const std::string file = argv[1];
    const std::filesystem::path outDir = argv[2];
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        std::fprintf(stderr, "gifframes: %s: not a readable file\n", file.c_str());
        return 1;
    }
    std::filesystem::create_directories(outDir, ec);
    if (!std::filesystem::is_directory(outDir, ec)) {
        std::fprintf(stderr, "gifframes: %s: cannot create the output folder\n", argv[2]);
        return 1;
    }

    std::vector<tarvalis::AnimationFrame> frames(1);
    const std::int32_t result =
        tarvalis::DecodeAnimatedGif(frames, tarvalis::Utf8ToUtf16(file), nullptr, 0);
    // The list holds one element that no frame filled when nothing was decoded.
    const bool any = result > 0 || frames.size() > 1 || frames[0].image.width != 0 ||
                     frames[0].image.height != 0;
    const std::size_t count = any ? frames.size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%03zu.pam", i);
        if (!WritePam(outDir / name, frames[i].image)) {
            std::fprintf(stderr, "gifframes: cannot write %s\n", (outDir / name).c_str());
            return 1;
        }
        std::printf("frame %zu %dx%d delay %d\n", i, frames[i].image.width, frames[i].image.height,
                    static_cast<int>(frames[i].delay));
    }
    std::printf("result %d\n", static_cast<int>(result));
    return 0;
}

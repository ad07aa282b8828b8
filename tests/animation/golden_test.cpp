/*
 * Decodes the GIFs of a reference directory from their paths and compares them with the files
 * stored beside them. For x.gif, x.txt holds one line per frame and x-000.pam, x-001.pam and so on
 * hold the pictures. The listing drives the comparison, and its line count must equal both the
 * decoder's result and the length of the list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "gif_files/pam.h"
#include "gif_test_util.h"

namespace tarvalis::test {
namespace {

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(GifGolden, FramesMatchTheReference) {
    const std::filesystem::path dir = TARVALIS_GIF_GOLDEN_DIR;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".gif") continue;
        ++files;
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        // Starts with one blank entry, so the size check at the end would also catch a decoder
        // that appends to the list.
        std::vector<AnimationFrame> frames(1);
        const std::int32_t result = DecodeAnimatedGif(frames, entry.path().u16string(), nullptr, 0);

        std::istringstream list(ReadAll(dir / (name + ".txt")));
        std::string line;
        std::size_t expectedFrames = 0;
        for (; std::getline(list, line); ++expectedFrames) {
            // Leaves the test before the next line could index past the end.
            ASSERT_LT(expectedFrames, frames.size());
            const AnimationFrame& f = frames[expectedFrames];
            char mine[64];
            std::snprintf(mine, sizeof mine, "frame %zu %dx%d delay %d", expectedFrames,
                          f.image.width, f.image.height, static_cast<int>(f.delay));
            EXPECT_EQ(mine, line);
            char pam[64];
            std::snprintf(pam, sizeof pam, "%s-%03zu.pam", name.c_str(), expectedFrames);
            // Compared inside EXPECT_TRUE so that a mismatch prints the file name instead of two
            // binary pictures.
            EXPECT_TRUE(giffiles::PamBytes(f.image.width, f.image.height, f.image.pixels) ==
                        ReadAll(dir / pam))
                << pam << " differs";
        }
        EXPECT_GT(expectedFrames, 0u);
        EXPECT_EQ(result, static_cast<std::int32_t>(expectedFrames));
        EXPECT_EQ(frames.size(), expectedFrames);
    }
    // Without this, a directory holding no GIFs would pass.
    EXPECT_GE(files, 4);
}

}  // namespace
}  // namespace tarvalis::test

/*
 * Checks the embedded progress animation at three levels: the fixed bytes at its start and end,
 * the chain of blocks between them, and the pictures the decoder makes of it. The tests work on a
 * copy from Embedded and use absolute offsets: 6 bytes of signature and 7 of screen descriptor put
 * the colour table at 13, and its 32 entries of 3 bytes put the first block at 109.
 */
#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "gif_test_util.h"
#include "resources/resources.h"

namespace tarvalis::test {
namespace {

Bytes Embedded() {
    const auto block = ProgressAnimation();
    return Bytes(block.begin(), block.end());
}

// Low byte first: DC 00 reads as 220. An offset past the end throws from at() and fails the test.
std::uint16_t U16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

// These values are the image separator, the trailer and the labels of control and comment blocks.
// Text free of them cannot be taken for a block by a decoder that scans byte by byte.
bool HoldsScanBytes(const Bytes& b, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
        const std::uint8_t v = b.at(i);
        if (v == 0x2C || v == 0x3B || v == 0xF9 || v == 0xFE) return true;
    }
    return false;
}

TEST(ProgressGif, TheBlockIsAGif89aStreamAndNineZeros) {
    const Bytes b = Embedded();
    ASSERT_EQ(b.size(), 10819u);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(b.data()), 6), "GIF89a");
    EXPECT_EQ(U16(b, 6), 220);
    EXPECT_EQ(U16(b, 8), 19);
    // 0xF4 is 1 111 0 100 in binary: table present, resolution bits 7, sort bit 0, size bits 4,
    // and 2^(4+1) = 32.
    EXPECT_EQ(b[10], 0xF4);  // global table of 32 entries, colour resolution 7, not sorted
    EXPECT_EQ(b[11], 0);     // background index
    EXPECT_EQ(b[12], 0);     // aspect ratio
    EXPECT_EQ(Bytes(b.begin() + 13, b.begin() + 19), (Bytes{255, 255, 255, 0, 0, 0}));
    // Entries 0 and 1 are white and black; the rest must be pure greys strictly between them.
    for (int i = 2; i < 32; ++i) {
        SCOPED_TRACE(i);
        const std::size_t at = 13 + 3 * static_cast<std::size_t>(i);
        EXPECT_EQ(b[at], b[at + 1]);
        EXPECT_EQ(b[at], b[at + 2]);
        EXPECT_GT(b[at], 0);
        EXPECT_LT(b[at], 255);
    }
    EXPECT_EQ(b[b.size() - 10], 0x3B);
    EXPECT_EQ(Bytes(b.end() - 9, b.end()), Bytes(9, 0));
}

TEST(ProgressGif, BlocksAndFramesAreAsDescribed) {
    // Walks the block structure the way a GIF reader that follows the format does.
    const Bytes b = Embedded();
    std::size_t at = 13 + 96;
    // Looping block: NETSCAPE2.0, loop count 0 (for ever).
    ASSERT_EQ(Bytes(b.begin() + at, b.begin() + at + 3), (Bytes{0x21, 0xFF, 0x0B}));
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(b.data() + at + 3), 11),
              "NETSCAPE2.0");
    EXPECT_EQ(Bytes(b.begin() + at + 14, b.begin() + at + 19), (Bytes{3, 1, 0, 0, 0}));
    EXPECT_FALSE(HoldsScanBytes(b, at + 3, 16));
    // 3 bytes of introducer, label and length, 11 of identifier and 5 of loop data make 19.
    at += 19;
    // Comment: one sub-block of 26 bytes of text.
    ASSERT_EQ(b[at], 0x21);
    ASSERT_EQ(b[at + 1], 0xFE);
    ASSERT_EQ(b[at + 2], 26);
    for (std::size_t i = at + 3; i < at + 29; ++i) {
        EXPECT_TRUE(b[i] >= 0x20 && b[i] < 0x7F) << "byte " << i;
    }
    EXPECT_FALSE(HoldsScanBytes(b, at + 3, 26));
    EXPECT_EQ(b[at + 29], 0);
    at += 30;
    for (int frame = 0; frame < 10; ++frame) {
        SCOPED_TRACE(frame);
        // Packed byte 0x09 is disposal 2 with the transparency flag set; 0x0A 0x00 is a delay of
        // 10, and the transparent index is 0.
        ASSERT_EQ(Bytes(b.begin() + at, b.begin() + at + 8),
                  (Bytes{0x21, 0xF9, 0x04, 0x09, 0x0A, 0x00, 0x00, 0x00}));
        at += 8;
        ASSERT_EQ(b[at], 0x2C);
        EXPECT_EQ(U16(b, at + 1), 0);
        EXPECT_EQ(U16(b, at + 3), 0);
        EXPECT_EQ(U16(b, at + 5), 220);
        EXPECT_EQ(U16(b, at + 7), 19);
        EXPECT_EQ(b[at + 9], 0x00);  // no local table, not interlaced
        EXPECT_EQ(b[at + 10], 5);    // minimum code size
        // Steps over the 10-byte descriptor and the code size to the first sub-block length. The
        // loop then jumps a length byte plus its data at a time and stops on the zero terminator.
        at += 11;
        while (b.at(at) != 0) at += 1 + b[at];
        ++at;
    }
    // Landing exactly on the trailer shows that nothing else lies between or after the ten frames.
    EXPECT_EQ(at, b.size() - 10);
    EXPECT_EQ(b[at], 0x3B);
}

TEST(ProgressGif, DecodesToTenLoopingFramesWithATransparentBackground) {
    const Bytes b = Embedded();
    std::set<std::uint32_t> greys;
    // The multiplication copies one grey byte into three channels: 0x80 gives 0x808080. Entry 0 is
    // left out because it is the transparent one, so an opaque white pixel counts as other.
    for (int i = 1; i < 32; ++i) greys.insert(Opaque(b[13 + 3 * i] * 0x010101u));
    const Decoded d = DecodeBytes(b);
    EXPECT_EQ(d.result, 10);
    ASSERT_EQ(d.frames.size(), 10u);
    for (std::size_t f = 0; f < d.frames.size(); ++f) {
        SCOPED_TRACE(f);
        const AnimationFrame& frame = d.frames[f];
        EXPECT_EQ(frame.delay, 10);
        ASSERT_EQ(frame.image.width, 220);
        ASSERT_EQ(frame.image.height, 19);
        std::size_t transparent = 0, opaque = 0, other = 0;
        for (std::uint32_t p : frame.image.pixels) {
            if (p == 0) {
                ++transparent;  // index 0 on the empty canvas
            } else if (greys.count(p)) {
                ++opaque;
            } else {
                ++other;
            }
        }
        EXPECT_EQ(other, 0u);
        EXPECT_GT(transparent, 220u * 19u / 4);
        EXPECT_GT(opaque, 220u * 19u / 4);
        // Inside the frame, rows 3 to 15 are the previous frame's moved along by 22 pixels,
        // so that the last frame leads back into the first.
        const Image& previous = d.frames[(f + 9) % 10].image;
        std::size_t moved = 0;
        for (int y = 3; y <= 15; ++y) {
            for (int x = 1; x < 219; ++x) {
                // The column 22 to the left, wrapped: x = 30 comes from 8, x = 5 from 203. Sources
                // 0 and 219 are the border columns, which do not move.
                const int from = (x + 198) % 220;
                if (from == 0 || from == 219) continue;
                moved += frame.image.at(x, y) != previous.at(from, y);
            }
        }
        // moved counts the pixels that differ from the shifted picture, so zero means a perfect
        // match.
        EXPECT_EQ(moved, 0u);
        // A pattern repeating every 22 pixels would pass the shift check while standing still;
        // this rules that out.
        EXPECT_NE(frame.image.pixels, previous.pixels);
    }
}

}  // namespace
}  // namespace tarvalis::test

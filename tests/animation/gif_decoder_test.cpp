#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "animation/gif_decoder.h"
#include "animation/gif_decoder_internal.h"
#include "animation/gif_file.h"
#include "gif_test_util.h"
#include "support/gif_encoder.h"
#include "support/temp_dir.h"
#include "support/text_print.h"

namespace tarvalis::test {
namespace {

using PixelRows = std::vector<std::vector<std::uint32_t>>;

constexpr std::uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00,
                        kBlue = 0x0000FF;
const Palette kFour = {kWhite, kBlack, kRed, kGreen};

// A palette of n distinct colours.
Palette Distinct(int n) {
    Palette p;
    for (int i = 0; i < n; ++i) p.push_back(0x010203u * static_cast<std::uint32_t>(i) + 0x100000u);
    return p;
}

TEST(GifDecoder, TwoColourGifComesOutInItsColours) {
    GifBuilder gif;
    gif.Header(4, 2, {kRed, kBlue}).Frame(0, 0, 4, 2, {0, 1, 1, 0, 1, 1, 0, 0}).Trailer();
    Decoded d = DecodeBytes(gif.bytes());
    EXPECT_EQ(d.result, 1);
    ASSERT_EQ(d.frames.size(), 1u);
    const std::uint32_t r = Opaque(kRed), b = Opaque(kBlue);
    EXPECT_EQ(Rows(d.frames[0].image), (PixelRows{{r, b, b, r}, {b, b, r, r}}));
    EXPECT_EQ(d.frames[0].delay, 0);  // no control block read before it
}

TEST(GifDecoder, EveryTableSizeGivesItsOwnColours) {
    // 2 entries are packed 1 bit deep, 4 to 16 entries 4 bits, 32 and more 8 bits: every index
    // of the table must come back as its colour.
    for (int entries : {2, 4, 8, 16, 32, 64, 128, 256}) {
        SCOPED_TRACE(entries);
        const Palette palette = Distinct(entries);
        const int width = 37;  // not a multiple of a byte at any depth
        Bytes indices;
        for (int i = 0; i < width * 3; ++i)
            indices.push_back(static_cast<std::uint8_t>((i * 7) % entries));
        int m = 2;
        while ((1 << m) < entries) ++m;
        GifBuilder gif;
        gif.Header(width, 3, palette).Frame(0, 0, width, 3, indices, m).Trailer();
        Decoded d = DecodeBytes(gif.bytes());
        ASSERT_EQ(d.result, 1);
        const Image& image = d.frames[0].image;
        ASSERT_EQ(image.pixels.size(), indices.size());
        for (std::size_t i = 0; i < indices.size(); ++i) {
            ASSERT_EQ(image.pixels[i], Opaque(palette[indices[i]])) << "pixel " << i;
        }
    }
}

TEST(GifDecoder, IndicesTheDepthOrTableCannotHold) {
    // A 2-entry table is 1 bit deep: every index other than 0 shows colour 1. A 4-entry table
    // is 4 bits deep: index 5 has no entry and comes out opaque black.
    struct Case {
        Palette palette;
        std::uint8_t index;
        std::uint32_t expected;
    } cases[] = {
        {{kRed, kBlue}, 3, Opaque(kBlue)},
        {{kRed, kBlue}, 2, Opaque(kBlue)},
        {{kRed, kBlue, kGreen, kWhite}, 5, Opaque(kBlack)},
        {{kRed, kBlue, kGreen, kWhite}, 3, Opaque(kWhite)},
        {Distinct(32), 200, Opaque(kBlack)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.index));
        GifBuilder gif;
        gif.Header(2, 1, c.palette).Frame(0, 0, 2, 1, {0, c.index}, 8).Trailer();
        Decoded d = DecodeBytes(gif.bytes());
        ASSERT_EQ(d.result, 1);
        EXPECT_EQ(d.frames[0].image.pixels[0], Opaque(c.palette[0]));
        EXPECT_EQ(d.frames[0].image.pixels[1], c.expected);
    }
}

TEST(GifDecoder, TransparencyFollowsTheFlagNotTheIndexByte) {
    struct Case {
        bool flag;
        std::uint32_t expectedForIndex1;
    } cases[] = {{false, Opaque(kBlack)}, {true, 0u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        GifBuilder gif;
        gif.Header(3, 1, kFour).Control({0, c.flag, 1, 5}).Frame(0, 0, 3, 1, {1, 2, 1}).Trailer();
        Decoded d = DecodeBytes(gif.bytes());
        ASSERT_EQ(d.result, 1);
        // A transparent pixel drawn on the empty canvas leaves it transparent black.
        EXPECT_EQ(Rows(d.frames[0].image),
                  (PixelRows{{c.expectedForIndex1, Opaque(kRed), c.expectedForIndex1}}));
        EXPECT_EQ(d.frames[0].delay, 5);
    }
}

TEST(GifDecoder, TheTransparentIndexHoldsOnlyForTheNextImage) {
    GifBuilder gif;
    gif.Header(1, 1, kFour).Control({2, true, 2, 1}).Frame(0, 0, 1, 1, {2});
    gif.Frame(0, 0, 1, 1, {2}).Trailer();  // no control block: index reset, delay kept
    Decoded d = DecodeBytes(gif.bytes());
    ASSERT_EQ(d.result, 2);
    EXPECT_EQ(d.frames[0].image.pixels[0], 0u);
    EXPECT_EQ(d.frames[1].image.pixels[0], Opaque(kRed));
    EXPECT_EQ(d.frames[1].delay, 1);
}

// Frame 1 fills the screen with red; frame 2 is green with a transparent middle pixel.
Decoded TwoFrames(int disposal) {
    GifBuilder gif;
    gif.Header(3, 1, kFour).Frame(0, 0, 3, 1, {2, 2, 2});
    gif.Control({disposal, true, 0, 9}).Frame(0, 0, 3, 1, {3, 0, 3}).Trailer();
    return DecodeBytes(gif.bytes());
}

TEST(GifDecoder, OnlyDisposalTwoStartsFromTheEmptyCanvas) {
    const std::uint32_t r = Opaque(kRed), g = Opaque(kGreen);
    for (int disposal = 0; disposal < 8; ++disposal) {
        SCOPED_TRACE(disposal);
        Decoded d = TwoFrames(disposal);
        ASSERT_EQ(d.result, 2);
        ASSERT_EQ(d.frames.size(), 2u);
        EXPECT_EQ(Rows(d.frames[0].image), (PixelRows{{r, r, r}}));
        const std::uint32_t middle = disposal == 2 ? 0u : r;
        EXPECT_EQ(Rows(d.frames[1].image), (PixelRows{{g, middle, g}}));
        EXPECT_EQ(d.frames[1].delay, 9);
    }
}

TEST(GifDecoder, DelayAndDisposalCarryOverToFramesWithoutAControlBlock) {
    GifBuilder gif;
    // The first image's disposal is not taken: frame 2 has no block and starts from frame 1.
    gif.Header(2, 1, kFour).Control({2, false, 0, 7}).Frame(0, 0, 2, 1, {2, 2});
    gif.Frame(1, 0, 1, 1, {3});
    gif.Control({2, false, 0, 3}).Frame(0, 0, 1, 1, {1});
    gif.Frame(1, 0, 1, 1, {3}).Trailer();  // keeps disposal 2 and delay 3
    Decoded d = DecodeBytes(gif.bytes());
    ASSERT_EQ(d.result, 4);
    const std::uint32_t r = Opaque(kRed), g = Opaque(kGreen), k = Opaque(kBlack);
    EXPECT_EQ(Rows(d.frames[1].image), (PixelRows{{r, g}}));
    EXPECT_EQ(Rows(d.frames[2].image), (PixelRows{{k, 0u}}));
    EXPECT_EQ(Rows(d.frames[3].image), (PixelRows{{0u, g}}));
    EXPECT_EQ(d.frames[0].delay, 7);
    EXPECT_EQ(d.frames[1].delay, 7);
    EXPECT_EQ(d.frames[2].delay, 3);
    EXPECT_EQ(d.frames[3].delay, 3);
}

TEST(GifDecoder, ASmallFrameAtAnOffsetAndOnePartlyOffScreen) {
    GifBuilder gif;
    gif.Header(4, 3, kFour).Frame(1, 1, 2, 2, {2, 3, 3, 2});
    gif.Frame(3, 2, 3, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1}).Trailer();  // only (3, 2) is on screen
    Decoded d = DecodeBytes(gif.bytes());
    ASSERT_EQ(d.result, 2);
    const std::uint32_t r = Opaque(kRed), g = Opaque(kGreen), k = Opaque(kBlack);
    EXPECT_EQ(Rows(d.frames[0].image), (PixelRows{{0, 0, 0, 0}, {0, r, g, 0}, {0, g, r, 0}}));
    EXPECT_EQ(Rows(d.frames[1].image), (PixelRows{{0, 0, 0, 0}, {0, r, g, 0}, {0, g, r, k}}));
}

TEST(GifDecoder, InterlacedRowsLandInTheirPasses) {
    // Row k of the data holds index k, so the frame shows in which order rows were stored.
    struct Case {
        int height;
        std::vector<int> rowOfDataRow;  // frame row of each data row
    } cases[] = {
        {1, {0}},
        {2, {0, 1}},
        {3, {0, 2, 1}},
        {5, {0, 4, 2, 1, 3}},
        {8, {0, 4, 2, 6, 1, 3, 5, 7}},
        {9, {0, 8, 4, 2, 6, 1, 3, 5, 7}},
    };
    const Palette palette = Distinct(16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        Bytes indices;
        for (int k = 0; k < c.height; ++k)
            indices.insert(indices.end(), 2, static_cast<std::uint8_t>(k));
        GifBuilder gif;
        gif.Header(2, c.height, palette).Frame(0, 0, 2, c.height, indices, 4, true).Trailer();
        Decoded d = DecodeBytes(gif.bytes());
        ASSERT_EQ(d.result, 1);
        for (int k = 0; k < c.height; ++k) {
            const std::uint32_t expected = Opaque(palette[k]);
            EXPECT_EQ(d.frames[0].image.at(0, c.rowOfDataRow[k]), expected) << "data row " << k;
            EXPECT_EQ(d.frames[0].image.at(1, c.rowOfDataRow[k]), expected) << "data row " << k;
        }
    }
}

TEST(GifDecoder, HandMadeCodeStreams) {
    // m = 2: clear 4, end 5, first free code 6.
    const Palette palette = {kWhite, kBlack, kRed, kGreen};
    struct Case {
        const char* name;
        std::vector<GifCode> codes;
        Bytes expected;
    } cases[] = {
        // 6 is the next free code: the previous string (1) and its first byte.
        {"code equal to the next free code", {{4, 3}, {1, 3}, {6, 3}, {5, 3}}, {1, 1, 1, 0}},
        {"no leading clear: the first entry has prefix 0", {{2, 3}, {6, 3}, {5, 4}}, {2, 0, 2, 0}},
        {"after a clear, a code past the table is 0",
         {{4, 3}, {7, 3}, {3, 3}, {5, 3}},
         {0, 3, 0, 0}},
        {"a code above the next free one is 0",
         {{4, 3}, {1, 3}, {7, 3}, {6, 3}, {5, 4}},
         {1, 0, 1, 0}},
        {"clear codes in a row", {{4, 3}, {4, 3}, {4, 3}, {2, 3}, {5, 3}}, {2, 0, 0, 0}},
        {"clear then end", {{4, 3}, {5, 3}}, {0, 0, 0, 0}},
        // A clear in the middle drops the table: 6 is again the next free code.
        {"clear mid stream", {{4, 3}, {2, 3}, {4, 3}, {3, 3}, {6, 3}, {5, 3}}, {2, 3, 3, 3}},
        {"string longer than the frame", {{4, 3}, {1, 3}, {6, 3}, {7, 3}, {5, 4}}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifBuilder gif;
        gif.Header(4, 1, palette).Descriptor(0, 0, 4, 1).Codes(2, c.codes).Trailer();
        Decoded d = DecodeBytes(gif.bytes());
        ASSERT_EQ(d.result, 1);
        std::vector<std::uint32_t> expected;
        for (std::uint8_t i : c.expected) expected.push_back(Opaque(palette[i]));
        EXPECT_EQ(d.frames[0].image.pixels, expected);
    }
}

TEST(GifDecoder, CodeWidthGrowsToTwelveAndClearCodesReset) {
    // Noise with 256 colours fills the table quickly: codes reach 12 bits and the encoder
    // clears the table when it is full; with clearWhenFull off the reader must go on at 12
    // bits without new entries.
    const int width = 160, height = 120;
    Bytes indices(static_cast<std::size_t>(width) * height);
    std::uint32_t seed = 12345;
    for (auto& p : indices) {
        seed = seed * 1103515245u + 12345u;
        p = static_cast<std::uint8_t>((seed >> 16) % ((seed >> 24) % 3 == 0 ? 256 : 4));
    }
    const Palette palette = Distinct(256);
    struct Case {
        const char* name;
        LzwOptions options;
    } cases[] = {
        {"clear when full", {}},
        {"no clear when full", {.clearWhenFull = false}},
        {"clear every 100 codes", {.clearEvery = 100}},
        {"no leading clear", {.leadingClear = false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto codes = LzwCodes(indices, 8, c.options);
        int widest = 0, clears = 0;
        for (const auto& code : codes) {
            widest = std::max(widest, code.width);
            clears += code.code == 256;
        }
        if (c.options.clearEvery == 0) {
            EXPECT_EQ(widest, 12);
        }
        GifBuilder gif;
        gif.Header(width, height, palette)
            .Descriptor(0, 0, width, height)
            .Codes(8, codes)
            .Trailer();
        Decoded d = DecodeBytes(gif.bytes());
        ASSERT_EQ(d.result, 1);
        const Image& image = d.frames[0].image;
        ASSERT_EQ(image.pixels.size(), indices.size());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < indices.size(); ++i)
            wrong += image.pixels[i] != Opaque(palette[indices[i]]);
        EXPECT_EQ(wrong, 0u);
        EXPECT_GE(clears, c.options.clearWhenFull ? 2 : 1);
    }
}

TEST(GifDecoder, AnEarlyEndCodeLeavesTheRestAtIndexZero) {
    const Palette palette = {kBlue, kBlack, kRed, kGreen};
    Bytes partial = {2, 2, 2, 3, 3};  // one row and two pixels of a 3 x 3 frame
    GifBuilder gif;
    gif.Header(3, 3, palette).Frame(0, 0, 3, 3, partial).Trailer();
    Decoded d = DecodeBytes(gif.bytes());
    ASSERT_EQ(d.result, 1);
    const std::uint32_t r = Opaque(kRed), g = Opaque(kGreen), b = Opaque(kBlue);
    EXPECT_EQ(Rows(d.frames[0].image), (PixelRows{{r, r, r}, {g, g, b}, {b, b, b}}));
}

TEST(GifDecoder, BlocksBeforeAnImageAreSkippedWhateverTheyHold) {
    const std::string fortyFour(44, 'x');
    const std::string tricky = std::string("a,b") + char(0xF9) + ";" + char(0xFE) + "!";
    struct Case {
        const char* name;
        Bytes blocks;
    } cases[] = {
        {"comment holding 0x2C and 0xF9", GifBuilder().Comment({tricky}).bytes()},
        {"comment whose first sub-block is 44 bytes long",
         GifBuilder().Comment({fortyFour}).bytes()},
        {"looping block and an empty comment", GifBuilder().Looping(0).Comment({}).bytes()},
        {"empty application and plain-text blocks", {0x21, 0xFF, 0x00, 0x21, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifBuilder gif;
        gif.Header(2, 1, kFour).Raw(c.blocks).Control({0, true, 3, 42}).Frame(0, 0, 2, 1, {3, 2});
        gif.Trailer();
        Decoded d = DecodeBytes(gif.bytes());
        ASSERT_EQ(d.result, 1);
        EXPECT_EQ(d.frames[0].delay, 42);
        EXPECT_EQ(Rows(d.frames[0].image), (PixelRows{{0u, Opaque(kRed)}}));
    }
}

TEST(GifDecoder, AControlBlockWhosePackedByteIsTheImageSeparator) {
    GifBuilder gif;
    gif.Header(1, 1, kFour).Frame(0, 0, 1, 1, {2});
    // 0x2C: disposal 3, no transparency; it must not be taken for an image.
    gif.Raw({0x21, 0xF9, 0x04, 0x2C, 0x2C, 0x00, 0x2C, 0x00}).Frame(0, 0, 1, 1, {3}).Trailer();
    Decoded d = DecodeBytes(gif.bytes());
    ASSERT_EQ(d.result, 2);
    EXPECT_EQ(d.frames[1].delay, 0x2C);
    EXPECT_EQ(d.frames[1].image.pixels[0], Opaque(kGreen));
}

TEST(GifDecoder, ALocalTableServesOnlyItsOwnFrame) {
    GifBuilder gif;
    gif.Header(2, 1, {kRed, kGreen}).Frame(0, 0, 2, 1, {0, 1}, 2, false, {kBlue, kWhite});
    gif.Control({2, false, 0, 0}).Frame(0, 0, 2, 1, {1, 0}).Trailer();
    Decoded d = DecodeBytes(gif.bytes());
    ASSERT_EQ(d.result, 2);
    EXPECT_EQ(Rows(d.frames[0].image), (PixelRows{{Opaque(kBlue), Opaque(kWhite)}}));
    EXPECT_EQ(Rows(d.frames[1].image), (PixelRows{{Opaque(kGreen), Opaque(kRed)}}));
}

TEST(GifDecoder, Gif87aIsReadAndOtherSignaturesAreNot) {
    struct Case {
        const char* signature;
        std::int32_t result;
    } cases[] = {{"GIF89a", 1}, {"GIF87a", 1}, {"gif89a", 0},
                 {"GIF89A", 0}, {"GIF88a", 0}, {"GIF8_a", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        GifBuilder gif;
        gif.Header(1, 1, kFour, c.signature).Frame(0, 0, 1, 1, {1}).Trailer();
        Decoded d = DecodeBytes(gif.bytes());
        EXPECT_EQ(d.result, c.result);
        if (c.result == 0) {
            EXPECT_TRUE(Untouched(d));
        } else {
            EXPECT_EQ(d.frames[0].image.pixels[0], Opaque(kBlack));
        }
    }
}

TEST(GifDecoder, BytesAfterTheTrailerAreNeverRead) {
    GifBuilder gif;
    gif.Header(1, 1, kFour).Frame(0, 0, 1, 1, {1}).Trailer().Frame(0, 0, 1, 1, {2}).Trailer();
    Decoded d = DecodeBytes(gif.bytes());
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.frames.size(), 1u);
}

TEST(GifDecoder, ThePrivateCopyLeavesTheCallersBlockAlone) {
    GifBuilder gif;
    gif.Header(2, 1, kFour).Frame(0, 0, 2, 1, {1, 2}).Trailer();
    const Bytes before = gif.bytes();
    Bytes block = before;
    std::vector<AnimationFrame> frames(1);
    EXPECT_EQ(DecodeAnimatedGif(frames, u"", block.data(), static_cast<std::int32_t>(block.size())),
              1);
    EXPECT_EQ(block, before);
}

class GifFromFile : public ::testing::Test {
  protected:
    std::u16string Write(const std::string& name, const Bytes& bytes) {
        const auto file = dir.path() / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return file.u16string();
    }
    // A sparse file one byte over the copy limit, starting like a GIF.
    std::u16string Huge(const std::string& name) {
        GifBuilder gif;
        gif.Header(1, 1, {0, 0}).Frame(0, 0, 1, 1, {1}).Trailer();
        const std::u16string path = Write(name, gif.bytes());
        std::filesystem::resize_file(dir.path() / name, kGifMaxFileBytes + 1);
        return path;
    }
    TempDir dir;
};

TEST_F(GifFromFile, APathWinsOverAMemoryBlock) {
    GifBuilder onDisk, inMemory;
    onDisk.Header(1, 1, kFour).Frame(0, 0, 1, 1, {2}).Frame(0, 0, 1, 1, {3}).Trailer();
    inMemory.Header(1, 1, kFour).Frame(0, 0, 1, 1, {1}).Trailer();
    const std::u16string path = Write("анимация.gif", onDisk.bytes());
    std::vector<AnimationFrame> frames(1);
    EXPECT_EQ(DecodeAnimatedGif(frames, path, inMemory.bytes().data(), inMemory.size()), 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].image.pixels[0], Opaque(kRed));

    // A path that cannot be opened fails even with good data beside it.
    std::vector<AnimationFrame> none(1);
    const std::u16string missing = (dir.path() / "missing.gif").u16string();
    EXPECT_EQ(DecodeAnimatedGif(none, missing, inMemory.bytes().data(), inMemory.size()), 0);
    EXPECT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].image.pixels.empty());
}

TEST_F(GifFromFile, FilesThatGiveNothing) {
    GifBuilder good;
    good.Header(1, 1, kFour).Frame(0, 0, 1, 1, {2}).Trailer();
    const Bytes& g = good.bytes();
    struct Case {
        const char* name;
        std::u16string path;
    } cases[] = {
        {"empty file", Write("empty.gif", {})},
        {"a folder", dir.path().u16string()},
        {"not a GIF",
         Write("text.gif", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!'})},
        {"cut after the header", Write("cut.gif", Bytes(g.begin(), g.begin() + 13))},
        {"too large to copy", Huge("huge.gif")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AnimationFrame> frames(1);
        frames[0].delay = kUntouchedDelay;
        EXPECT_EQ(DecodeAnimatedGif(frames, c.path, g.data(), good.size()), 0);
        EXPECT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].delay, kUntouchedDelay);
    }
}

TEST(GifDecoder, NoDataGivesNothing) {
    GifBuilder good;
    good.Header(1, 1, kFour).Frame(0, 0, 1, 1, {2}).Trailer();
    struct Case {
        const char* name;
        const std::uint8_t* data;
        std::int32_t size;
    } cases[] = {
        {"no address", nullptr, 30},
        {"size 0", good.bytes().data(), 0},
        {"negative size", good.bytes().data(), -5},
        {"twelve bytes", good.bytes().data(), 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AnimationFrame> frames(1);
        frames[0].delay = kUntouchedDelay;
        EXPECT_EQ(DecodeAnimatedGif(frames, u"", c.data, c.size), 0);
        EXPECT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].delay, kUntouchedDelay);
    }
}

}  // namespace
}  // namespace tarvalis::test

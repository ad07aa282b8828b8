#include <gtest/gtest.h>

#include "animation/gif_decoder_internal.h"
#include "gif_test_util.h"
#include "support/gif_encoder.h"

namespace tarvalis::test {
namespace {

const Palette kFour = {0xFFFFFF, 0x000000, 0xFF0000, 0x00FF00};

// Every frame in the list has the screen's size and a matching pixel store.
void ExpectWellFormed(const Decoded& d, int width, int height) {
    for (const AnimationFrame& f : d.frames) {
        EXPECT_EQ(f.image.width, width);
        EXPECT_EQ(f.image.height, height);
        EXPECT_EQ(f.image.pixels.size(), static_cast<std::size_t>(width) * height);
    }
}

GifBuilder TwoFrameGif() {
    GifBuilder gif;
    gif.Header(5, 4, kFour).Looping().Comment({"made for tests"});
    gif.Control({1, true, 0, 4}).Frame(0, 0, 5, 4, Bytes(20, 2));
    gif.Control({0, false, 0, 6}).Frame(1, 1, 3, 2, {3, 3, 1, 1, 3, 3}, 2, true).Trailer();
    return gif;
}

TEST(HostileGif, TheFailureTable) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::int32_t result;
        std::size_t framesKept;  // 0: the list as it was
    } cases[] = {
        {"trailer before the first image", GifBuilder().Header(2, 2, kFour).Trailer().bytes(), 0,
         0},
        {"no image and no trailer", GifBuilder().Header(2, 2, kFour).Comment({"x"}).bytes(), 0, 0},
        {"no colour table for the first image",
         GifBuilder().Header(1, 1).Frame(0, 0, 1, 1, {1}).Trailer().bytes(), 0, 0},
        {"no colour table for the second image",
         GifBuilder()
             .Header(1, 1)
             .Frame(0, 0, 1, 1, {1}, 2, false, kFour)
             .Frame(0, 0, 1, 1, {1})
             .Trailer()
             .bytes(),
         0, 1},
        {"minimum code size 1",
         GifBuilder()
             .Header(1, 1, kFour)
             .Descriptor(0, 0, 1, 1)
             .Raw({1, 1, 0x01, 0})
             .Trailer()
             .bytes(),
         0, 0},
        {"minimum code size 9 after a frame",
         GifBuilder()
             .Header(1, 1, kFour)
             .Frame(0, 0, 1, 1, {1})
             .Descriptor(0, 0, 1, 1)
             .Raw({9, 1, 0, 0})
             .Trailer()
             .bytes(),
         0, 1},
        {"minimum code size 12",
         GifBuilder()
             .Header(1, 1, kFour)
             .Descriptor(0, 0, 1, 1)
             .Raw({12, 1, 0, 0})
             .Trailer()
             .bytes(),
         0, 0},
        {"minimum code size 255",
         GifBuilder()
             .Header(1, 1, kFour)
             .Descriptor(0, 0, 1, 1)
             .Raw({255, 1, 0, 0})
             .Trailer()
             .bytes(),
         0, 0},
        {"minimum code size 8 is allowed",
         GifBuilder().Header(1, 1, kFour).Frame(0, 0, 1, 1, {1}, 8).Trailer().bytes(), 1, 1},
        {"trailer after two images", TwoFrameGif().bytes(), 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d = DecodeBytes(c.bytes);
        EXPECT_EQ(d.result, c.result);
        if (c.framesKept == 0) {
            EXPECT_TRUE(Untouched(d));
        } else {
            EXPECT_EQ(d.frames.size(), c.framesKept);
            EXPECT_NE(d.frames[0].delay, kUntouchedDelay);
        }
    }
}

TEST(HostileGif, EveryCutOfAFileEndsAsAtTheTrailer) {
    // Truncated anywhere: inside the header, the table, a block, a descriptor or a frame's
    // sub-blocks. The frames finished before the cut stay and are counted; a frame whose data
    // is cut is finished with what it got.
    const Bytes whole = TwoFrameGif().bytes();
    const Decoded full = DecodeBytes(whole);
    ASSERT_EQ(full.result, 2);
    std::int32_t previous = 0;
    for (std::size_t length = 1; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        const Decoded d =
            DecodeBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        ASSERT_LE(d.result, 2);
        ASSERT_GE(d.result, previous);  // a longer prefix never yields fewer frames
        previous = d.result;
        if (d.result == 0) {
            EXPECT_TRUE(Untouched(d));
        } else {
            EXPECT_EQ(d.frames.size(), static_cast<std::size_t>(d.result));
            ExpectWellFormed(d, 5, 4);
            // The first frame, once complete, is the same as in the whole file.
            if (d.result == 2) {
                EXPECT_EQ(d.frames[0].image.pixels, full.frames[0].image.pixels);
            }
        }
    }
    EXPECT_EQ(previous, 2);  // the cut just before the trailer still gives both frames
}

TEST(HostileGif, BrokenSubBlocks) {
    struct Case {
        const char* name;
        Bytes frameData;  // after the minimum code size
        std::vector<std::uint32_t> firstFrame;
        std::int32_t result;
    } cases[] = {
        // The terminator before the end code ends the frame; the next frame is read.
        {"terminator before the end code", {1, 0x14, 0}, {Opaque(0xFF0000), Opaque(0xFFFFFF)}, 2},
        {"length past the end of the data", {200, 0x14}, {Opaque(0xFF0000), Opaque(0xFFFFFF)}, 1},
        {"end code in the first of two sub-blocks",
         SubBlocks(Bytes{0x14, 0x07, 0x00}, 1),
         {Opaque(0xFF0000), Opaque(0x00FF00)},
         2},
        {"no sub-blocks at all", {0}, {Opaque(0xFFFFFF), Opaque(0xFFFFFF)}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifBuilder gif;
        gif.Header(2, 1, kFour).Descriptor(0, 0, 2, 1).Raw({2}).Raw(c.frameData);
        if (c.result == 2) gif.Frame(0, 0, 2, 1, {1, 1}).Trailer();
        Decoded d = DecodeBytes(gif.bytes());
        EXPECT_EQ(d.result, c.result);
        ASSERT_GE(d.frames.size(), 1u);
        EXPECT_EQ(d.frames[0].image.pixels, c.firstFrame);
        if (c.result == 2) {
            EXPECT_EQ(d.frames[1].image.pixels[0], Opaque(0x000000));
        }
    }
}

TEST(HostileGif, DimensionsAndOffsets) {
    struct Case {
        const char* name;
        std::uint16_t screenWidth, screenHeight;
        std::uint16_t left, top, width, height;
        std::int32_t result;
    } cases[] = {
        {"frame at the far corner", 4, 4, 65535, 65535, 2, 2, 1},
        {"frame of width 0", 4, 4, 0, 0, 0, 3, 1},
        {"frame of height 0", 4, 4, 0, 0, 3, 0, 1},
        {"screen of width 0", 0, 4, 0, 0, 2, 2, 1},
        {"screen of 0 x 0", 0, 0, 0, 0, 2, 2, 1},
        {"frame far larger than the screen", 2, 2, 0, 0, 3000, 3000, 1},
        {"screen of 65535 x 65535", 65535, 65535, 0, 0, 1, 1, 0},
        {"frame of 65535 x 65535", 4, 4, 0, 0, 65535, 65535, 0},
        {"screen at the cap", 4096, 4096, 0, 0, 1, 1, 1},
        {"screen just over the cap", 4097, 4096, 0, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifBuilder gif;
        gif.Header(c.screenWidth, c.screenHeight, kFour);
        const Bytes pixels(std::min<std::size_t>(std::size_t{c.width} * c.height, 64), 2);
        gif.Frame(c.left, c.top, c.width, c.height, pixels).Trailer();
        Decoded d = DecodeBytes(gif.bytes());
        EXPECT_EQ(d.result, c.result);
        if (c.result == 0) {
            EXPECT_TRUE(Untouched(d));
            continue;
        }
        ExpectWellFormed(d, c.screenWidth, c.screenHeight);
        const bool onScreen =
            c.width > 0 && c.height > 0 && c.left < c.screenWidth && c.top < c.screenHeight;
        if (!d.frames[0].image.pixels.empty()) {
            EXPECT_EQ(d.frames[0].image.pixels[0], onScreen ? Opaque(0xFF0000) : 0u);
        }
    }
}

TEST(HostileGif, TheFramesKeptTogetherAreCapped) {
    // Each 4096 x 4096 canvas is at the per-image cap; the list may hold four of them.
    const std::uint64_t perFrame = 4096ull * 4096ull;
    const std::size_t fit = static_cast<std::size_t>(kGifMaxTotalPixels / perFrame);
    GifBuilder gif;
    gif.Header(4096, 4096, kFour);
    for (std::size_t i = 0; i < fit + 2; ++i) gif.Control({2, false, 0, 1}).Frame(0, 0, 1, 1, {2});
    gif.Trailer();
    Decoded d = DecodeBytes(gif.bytes());
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.frames.size(), fit);
}

// Frames declared at the per-image cap on a screen too small to show them: each costs a few
// bytes of file but a bitmap of its declared size, so they count against a cap of their own.
TEST(HostileGif, LargeFramesOnATinyScreenAreCapped) {
    const std::uint64_t perFrame = 4096ull * 4096ull;
    const std::size_t fit = static_cast<std::size_t>(kGifMaxDecodedPixels / perFrame);
    for (const std::uint16_t side : {std::uint16_t{0}, std::uint16_t{1}}) {
        SCOPED_TRACE(side);
        GifBuilder gif;
        gif.Header(side, side, Palette(256, 0));
        for (int i = 0; i < 1872; ++i) gif.Descriptor(0, 0, 4096, 4096).Raw({8, 1, 0x00, 0});
        gif.Trailer();
        Decoded d = DecodeBytes(gif.bytes());
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.frames.size(), fit);
        ExpectWellFormed(d, side, side);
    }
}

TEST(HostileGif, FramesLargerThanTheScreenDecodeUpToTheCap) {
    const std::uint64_t perFrame = 4096ull * 4096ull;
    const std::size_t fit = static_cast<std::size_t>(kGifMaxDecodedPixels / perFrame);
    GifBuilder gif;
    gif.Header(2, 2, kFour);
    for (std::size_t i = 0; i < fit; ++i) gif.Frame(0, 0, 4096, 4096, Bytes(4, 2));
    gif.Trailer();
    Decoded d = DecodeBytes(gif.bytes());
    EXPECT_EQ(d.result, static_cast<std::int32_t>(fit));
    ASSERT_EQ(d.frames.size(), fit);
    ExpectWellFormed(d, 2, 2);
    EXPECT_EQ(d.frames.back().image.pixels[0], Opaque(0xFF0000));
}

TEST(HostileGif, ThousandsOfSmallFrames) {
    GifBuilder gif;
    gif.Header(3, 2, kFour);
    for (int i = 0; i < 3000; ++i)
        gif.Control({i % 3, true, 1, 2})
            .Frame(i % 3, i % 2, 1, 1, {static_cast<std::uint8_t>(i % 4)});
    gif.Trailer();
    Decoded d = DecodeBytes(gif.bytes());
    EXPECT_EQ(d.result, 3000);
    EXPECT_EQ(d.frames.size(), 3000u);
    ExpectWellFormed(d, 3, 2);
}

TEST(HostileGif, MalformedBlocksBetweenImages) {
    struct Case {
        const char* name;
        Bytes blocks;
        std::int32_t result;
    } cases[] = {
        {"comment claiming more than remains", {0x21, 0xFE, 0xF0, 'a', 'b'}, 1},
        {"comment label as the last byte", {0x21, 0xFE}, 1},
        {"control block cut short", {0x21, 0xF9, 0x04, 0x01}, 1},
        {"control block with a wrong size byte",
         {0x21, 0xF9, 0x09, 0x00, 0x05, 0x00, 0x00, 0x00},
         2},
        {"stray bytes", {0x00, 0x21, 0x21, 0x99, 0x00, 0x00}, 2},
        {"descriptor cut short", {0x2C, 0x00, 0x00}, 1},
        {"local table cut short", {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x87, 1, 2, 3}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifBuilder gif;
        gif.Header(1, 1, kFour).Frame(0, 0, 1, 1, {2}).Raw(c.blocks);
        const bool complete = c.result == 2;
        if (complete) gif.Frame(0, 0, 1, 1, {3}).Trailer();
        Decoded d = DecodeBytes(gif.bytes());
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.frames.size(), static_cast<std::size_t>(c.result));
        ExpectWellFormed(d, 1, 1);
    }
}

TEST(HostileGif, StaleTablesFromAnEarlierFrameAreNeverReached) {
    // Frame 1 fills the table with m = 8; frame 2 with m = 2 sends codes past its own next
    // free code, which must not reach the entries frame 1 left behind.
    Bytes noise(4000);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t>((i * 131) % 251);
    GifBuilder gif;
    gif.Header(80, 50, {})
        .Frame(0, 0, 80, 50, noise, 8, false, std::vector<std::uint32_t>(256, 0x123456));
    gif.Control({2, false, 0, 0}).Descriptor(0, 0, 4, 1, false, kFour);
    gif.Codes(2, {{1, 3}, {6, 3}, {15, 4}, {5, 4}}).Trailer();
    Decoded d = DecodeBytes(gif.bytes());
    ASSERT_EQ(d.result, 2);
    // No clear: entry 6 is code 0's string and 1; 15 is past the next free code (8) and is
    // read as 0 instead of reaching what frame 1 left at 15.
    const std::uint32_t w = Opaque(0xFFFFFF), k = Opaque(0x000000);
    EXPECT_EQ(std::vector<std::uint32_t>(d.frames[1].image.pixels.begin(),
                                         d.frames[1].image.pixels.begin() + 4),
              (std::vector<std::uint32_t>{k, w, k, w}));
}

TEST(HostileGif, TransparentAndTableIndicesPastTheTable) {
    GifBuilder gif;
    gif.Header(3, 1, kFour).Control({0, true, 200, 0}).Frame(0, 0, 3, 1, {1, 7, 2}, 3).Trailer();
    Decoded d = DecodeBytes(gif.bytes());
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(d.frames[0].image.pixels,
              (std::vector<std::uint32_t>{Opaque(0x000000), Opaque(0x000000), Opaque(0xFF0000)}));
}

TEST(HostileGif, CodesAfterAFullFrameAreNotExpanded) {
    // One string of 4,091 pixels, named again and again once the frame is full, then a clear
    // and a few codes of the new width: only the growth of the table and the width tell where
    // the end code is. A control block in a sub-block after the one holding the end code is
    // read by the byte scan only when the end code was found there.
    const std::vector<GifCode> codes =
        CodeStream(2).Restart(1).GrowTo(4095).Repeat(4095, 3000).Restart(1).GrowTo(9).End().codes();
    Bytes data = SubBlocks(PackCodes(codes), 255, false);
    data.insert(data.end(), {6, 0xF9, 0x04, 0x00, 42, 0x00, 0x00, 0x00});
    struct Case {
        const char* name;
        std::uint16_t width, height;
        bool interlaced;
        std::vector<std::uint32_t> firstFrame;
    } cases[] = {
        {"1 x 1", 1, 1, false, {Opaque(0), 0, 0, 0, 0, 0}},
        {"2 x 3 interlaced", 2, 3, true, std::vector<std::uint32_t>(6, Opaque(0))},
        {"no pixels", 0, 3, false, std::vector<std::uint32_t>(6, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifBuilder gif;
        gif.Header(2, 3, kFour).Descriptor(0, 0, c.width, c.height, c.interlaced).Raw({2});
        gif.Raw(data).Frame(0, 0, 1, 1, {2}).Trailer();
        Decoded d;
        d.frames.resize(1);
        GifDecodeCounts counts;
        d.result = DecodeGifBytes(d.frames, gif.bytes(), &counts);
        ASSERT_EQ(d.result, 2);
        ExpectWellFormed(d, 2, 3);
        EXPECT_EQ(d.frames[0].image.pixels, c.firstFrame);
        EXPECT_EQ(d.frames[0].delay, 0);
        EXPECT_EQ(d.frames[1].delay, 42);
        EXPECT_EQ(d.frames[1].image.pixels[0], Opaque(0xFF0000));
        // Walking every string would take some 20 million steps.
        EXPECT_LE(counts.stackedPixels, 8u);
    }
}

TEST(HostileGif, TheNumberOfFramesIsCapped) {
    // Frames of no pixels on a 0 x 0 screen, 12 bytes each, pass every pixel cap.
    struct Case {
        std::int32_t frames;
        std::int32_t result;
    } cases[] = {
        {kGifMaxFrames, kGifMaxFrames},
        {kGifMaxFrames + 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        GifBuilder gif;
        gif.Header(0, 0, kFour);
        for (std::int32_t i = 0; i < c.frames; ++i) gif.Descriptor(0, 0, 0, 0).Raw({2, 0});
        gif.Trailer();
        Decoded d = DecodeBytes(gif.bytes());
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.frames.size(), static_cast<std::size_t>(kGifMaxFrames));
        ExpectWellFormed(d, 0, 0);
    }
}

}  // namespace
}  // namespace tarvalis::test

#include <gtest/gtest.h>

#include <cstring>

#include "animation/gif_decoder_internal.h"
#include "animation/image_draw.h"
#include "animation/palette_bitmap.h"
#include "support/gif_encoder.h"

namespace tarvalis::test {
namespace {

struct CodeReader {
    explicit CodeReader(Bytes d) : data(std::move(d)) { FillGifMaskTable(mask); }
    std::int32_t Next(int width) {
        state.codeWidth = width;
        std::size_t next = 0;
        const std::int32_t code = ReadGifCode(data, position, next, buffer, mask, state);
        position = next;
        return code;
    }
    Bytes data;
    std::size_t position = 0;
    std::uint8_t buffer[kGifSubBlockBytes] = {};
    std::uint32_t mask[kGifMaskEntries] = {};
    GifDecodeState state;
};

TEST(ReadGifCode, MaskTable) {
    std::uint32_t mask[kGifMaskEntries];
    std::memset(mask, 0xBD, sizeof mask);
    FillGifMaskTable(mask);
    for (int n = 0; n < 16; ++n) EXPECT_EQ(mask[n], (1u << n) - 1) << n;
    EXPECT_EQ(mask[16], 0u);
}

TEST(ReadGifCode, CodesOfEveryWidthAcrossSubBlocks) {
    // Widths from 2 to 12 and back, in sub-blocks of 1, 2, 7 and 255 bytes: each code comes
    // back as written, and the position stands after the sub-block that held the last one.
    std::vector<GifCode> codes;
    for (int w = 2; w <= 12; ++w) codes.push_back({(0xA5Au * w) & ((1u << w) - 1), w});
    for (int w = 12; w >= 2; --w) codes.push_back({(1u << w) - 1 - w, w});
    const Bytes packed = PackCodes(codes);
    for (std::size_t blockSize : {1u, 2u, 7u, 255u}) {
        SCOPED_TRACE(blockSize);
        Bytes data = SubBlocks(packed, blockSize);
        data.push_back(0x3B);  // what follows is never taken
        CodeReader reader(data);
        for (const GifCode& c : codes)
            ASSERT_EQ(reader.Next(c.width), static_cast<std::int32_t>(c.code));
        EXPECT_EQ(reader.position, data.size() - 2);  // before the terminator
        // More codes run into the terminator: no code, and the terminator is consumed.
        while (reader.Next(12) != kGifNoCode) {
        }
        EXPECT_EQ(reader.position, data.size() - 1);
    }
}

TEST(ReadGifCode, DataThatEndsEarly) {
    struct Case {
        const char* name;
        Bytes data;
        int codesBeforeEnd;  // 8-bit codes that can still be read
    } cases[] = {
        {"no data", {}, 0},
        {"only a length byte", {5}, 0},
        {"length past the end", {9, 0x11, 0x22}, 2},
        {"terminator first", {0, 4, 1, 2, 3, 4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodeReader reader(c.data);
        for (int i = 0; i < c.codesBeforeEnd; ++i) EXPECT_NE(reader.Next(8), kGifNoCode);
        EXPECT_EQ(reader.Next(8), kGifNoCode);
        EXPECT_LE(reader.position, c.data.size());
    }
}

// A bitmap store pre-filled with 0xBD around and inside the rows, so that a byte written in
// the wrong place shows.
struct RowStore {
    RowStore(int depth, int w, int h) : width(w), height(h) {
        stride = static_cast<std::int32_t>(GifRowStride(depth, static_cast<std::uint32_t>(w)));
        bytes.assign(static_cast<std::size_t>(stride) * h + 32, 0xBD);
        state.globalDepth = depth;
        state.useGlobalTable = 1;
        state.rowStride = stride;
        state.topRow = bytes.data() + 16 + static_cast<std::size_t>(stride) * (h - 1);
    }
    // Memory row of frame row r.
    const std::uint8_t* Row(int r) const {
        return state.topRow - static_cast<std::ptrdiff_t>(r) * stride;
    }
    int width, height;
    std::int32_t stride = 0;
    Bytes bytes;
    GifDecodeState state;
};

TEST(StorePixelRow, PacksEachDepth) {
    const Bytes row = {1, 0, 7, 3, 0, 0, 1, 2, 5, 0, 9};  // 11 pixels
    struct Case {
        int depth;
        Bytes expected;
    } cases[] = {
        {8, {1, 0, 7, 3, 0, 0, 1, 2, 5, 0, 9, 0xBD}},
        // Index 9 does not fit 4 bits apart from its low bits; the missing 12th pixel is 0.
        {4, {0x10, 0x73, 0x00, 0x12, 0x50, 0x90, 0xBD, 0xBD}},
        {1, {0b10110011, 0b10100000, 0xBD, 0xBD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        RowStore store(c.depth, 11, 2);
        StorePixelRow(row.data(), 11, 2, store.state);
        EXPECT_EQ(store.state.row, 1);
        const std::uint8_t* r0 = store.Row(0);
        EXPECT_EQ(Bytes(r0, r0 + c.expected.size()), c.expected);
        // Row 1 (lower in memory) and everything before it are untouched.
        EXPECT_EQ(*store.Row(1), 0xBD);
        EXPECT_EQ(store.bytes[15], 0xBD);
    }
}

TEST(StorePixelRow, RowsInSequenceAndInInterlacePasses) {
    struct Case {
        bool interlaced;
        int height;
        std::vector<int> order;
    } cases[] = {
        {false, 4, {0, 1, 2, 3}},
        {true, 1, {0}},
        {true, 2, {0, 1}},
        {true, 3, {0, 2, 1}},
        {true, 4, {0, 2, 1, 3}},
        {true, 7, {0, 4, 2, 6, 1, 3, 5}},
        {true, 8, {0, 4, 2, 6, 1, 3, 5, 7}},
        {true, 17, {0, 8, 16, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interlaced << " " << c.height);
        RowStore store(8, 1, c.height);
        store.state.interlaced = c.interlaced ? 1 : 0;
        for (int k = 0; k < c.height; ++k) {
            const std::uint8_t value = static_cast<std::uint8_t>(k);
            StorePixelRow(&value, 1, c.height, store.state);
        }
        for (int k = 0; k < c.height; ++k) EXPECT_EQ(*store.Row(c.order[k]), k) << "data row " << k;
        // Rows after the last are dropped.
        const Bytes before = store.bytes;
        const std::uint8_t extra = 0x77;
        for (int i = 0; i < 20; ++i) StorePixelRow(&extra, 1, c.height, store.state);
        EXPECT_EQ(store.bytes, before);
    }
}

// A palette bitmap of the documented layout.
Bytes Bitmap(int depth, int width, int height, const std::vector<std::uint32_t>& bgr0,
             const std::vector<Bytes>& rowsTopDown) {
    const std::size_t stride = GifRowStride(depth, static_cast<std::uint32_t>(width));
    Bytes b(40 + 4 * bgr0.size() + stride * height, 0);
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(0, 40);
    put(4, static_cast<std::uint32_t>(width));
    put(8, static_cast<std::uint32_t>(height));
    b[12] = 1;
    b[14] = static_cast<std::uint8_t>(depth);
    put(20, static_cast<std::uint32_t>(stride * height));
    put(32, static_cast<std::uint32_t>(bgr0.size()));
    for (std::size_t i = 0; i < bgr0.size(); ++i) put(40 + 4 * i, bgr0[i]);
    for (int r = 0; r < height; ++r) {
        const std::size_t n = std::min(stride, rowsTopDown[r].size());
        if (n == 0) continue;
        std::memcpy(b.data() + 40 + 4 * bgr0.size() + stride * (height - 1 - r),
                    rowsTopDown[r].data(), n);
    }
    return b;
}

TEST(PaletteBitmapToImage, EachDepthBottomUpWithTransparency) {
    // Table entries as bytes blue, green, red, 0 (little-endian 0x00RRGGBB).
    const std::vector<std::uint32_t> table = {0x00112233, 0x00AABBCC, 0x00FF0000};
    struct Case {
        int depth;
        std::vector<Bytes> rows;  // 3 pixels wide, 2 high, top first
        std::int16_t transparent;
        std::vector<std::uint32_t> expected;
    } cases[] = {
        {8,
         {{0, 1, 2}, {2, 9, 0}},
         -1,
         {0xFF112233, 0xFFAABBCC, 0xFFFF0000, 0xFFFF0000, 0xFF000000, 0xFF112233}},
        {8,
         {{0, 1, 2}, {2, 9, 0}},
         1,
         {0xFF112233, 0x00AABBCC, 0xFFFF0000, 0xFFFF0000, 0xFF000000, 0xFF112233}},
        {8,
         {{0, 1, 2}, {2, 9, 0}},
         9,
         {0xFF112233, 0xFFAABBCC, 0xFFFF0000, 0xFFFF0000, 0x00000000, 0xFF112233}},
        {4,
         {{0x01, 0x20}, {0x2F, 0x00}},
         0,
         {0x00112233, 0xFFAABBCC, 0xFFFF0000, 0xFFFF0000, 0xFF000000, 0x00112233}},
        {1,
         {{0b01000000}, {0b10100000}},
         -1,
         {0xFF112233, 0xFFAABBCC, 0xFF112233, 0xFFAABBCC, 0xFF112233, 0xFFAABBCC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " " << c.transparent);
        const Image image =
            PaletteBitmapToImage(Bitmap(c.depth, 3, 2, table, c.rows), c.transparent);
        EXPECT_EQ(image.width, 3);
        EXPECT_EQ(image.height, 2);
        EXPECT_EQ(image.pixels, c.expected);
    }
}

TEST(PaletteBitmapToImage, ABitmapThatDoesNotMatchItsHeaderGivesNoPixels) {
    const Bytes good = Bitmap(8, 5, 4, {0x00FFFFFF}, {{}, {}, {}, {}});
    ASSERT_EQ(PaletteBitmapToImage(good, -1).pixels.size(), 20u);
    struct Case {
        const char* name;
        std::size_t at;
        std::uint8_t value;
    } cases[] = {
        {"header size", 0, 41}, {"wider than the rows", 4, 200},
        {"taller", 8, 200},     {"negative height", 11, 0x80},
        {"depth 2", 14, 2},     {"depth 24", 14, 24},
        {"257 colours", 33, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        bad[c.at] = c.value;
        EXPECT_TRUE(PaletteBitmapToImage(bad, -1).pixels.empty());
    }
    EXPECT_TRUE(PaletteBitmapToImage(Bytes(good.begin(), good.end() - 1), -1).pixels.empty());
    EXPECT_TRUE(PaletteBitmapToImage(Bytes(12, 0), -1).pixels.empty());
}

TEST(BlendPixel, StraightAlphaSourceOver) {
    struct Case {
        std::uint32_t source, target, expected;
    } cases[] = {
        {0xFF123456, 0xFFABCDEF, 0xFF123456},  // opaque replaces
        {0x00123456, 0xFFABCDEF, 0xFFABCDEF},  // transparent leaves
        {0x00123456, 0x00000000, 0x00000000},
        {0x80FF0000, 0x00000000, 0x80FF0000},  // over nothing: the source as it is
        {0x80FF0000, 0xFF0000FF, 0xFF80007F},  // half red over blue
        {0x80000000, 0x80FFFFFF, 0xC0555555},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.source << " over " << c.target);
        EXPECT_EQ(BlendPixel(c.source, c.target), c.expected);
    }
}

Image Filled(int width, int height, std::uint32_t value) {
    return Image{width, height,
                 std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, value)};
}

TEST(DrawImageBlended, ClipsToTheTarget) {
    const std::uint32_t s = 0xBDBDBDBD;
    Image source = Filled(2, 2, 0xFF00FF00);
    source.pixels[3] = 0;  // bottom right transparent
    struct Case {
        std::int64_t left, top;
        std::vector<std::uint32_t> expected;  // 3 x 2 target
    } cases[] = {
        {0, 0, {0xFF00FF00, 0xFF00FF00, s, 0xFF00FF00, s, s}},
        {2, 1, {s, s, s, s, s, 0xFF00FF00}},
        {-1, -1, {s, s, s, s, s, s}},
        {-1, 0, {0xFF00FF00, s, s, s, s, s}},
        {3, 0, {s, s, s, s, s, s}},
        {65535, 65535, {s, s, s, s, s, s}},
        {-65535, 0, {s, s, s, s, s, s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.top);
        Image target = Filled(3, 2, s);
        DrawImageBlended(target, source, c.left, c.top);
        EXPECT_EQ(target.pixels, c.expected);
    }
    // An image whose store does not match its size is not drawn from or onto.
    Image broken{4, 4, std::vector<std::uint32_t>(3, 0xFFFFFFFF)};
    Image target = Filled(3, 2, s);
    DrawImageBlended(target, broken, 0, 0);
    DrawImageBlended(broken, target, 0, 0);
    EXPECT_EQ(target.pixels, Filled(3, 2, s).pixels);
}

TEST(WritePixels, WritesAllChannelsAndClips) {
    const std::uint32_t run[] = {0x00112233, 0x80445566, 0xFF778899};
    struct Case {
        std::int64_t x, y;
        std::vector<std::uint32_t> expected;  // 4 x 1 target of 0xFFFFFFFF
    } cases[] = {
        {0, 0, {0x00112233, 0x80445566, 0xFF778899, 0xFFFFFFFF}},
        {2, 0, {0xFFFFFFFF, 0xFFFFFFFF, 0x00112233, 0x80445566}},
        {-2, 0, {0xFF778899, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {0, 1, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {0, -1, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        Image target = Filled(4, 1, 0xFFFFFFFF);
        WritePixels(target, c.x, c.y, run, 3);
        EXPECT_EQ(target.pixels, c.expected);
    }
}

}  // namespace
}  // namespace tarvalis::test

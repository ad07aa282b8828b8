#pragma once

// A small GIF writer, for the tests and for the embedded animation's generator: well-formed
// files through LzwCodes and GifBuilder, and any broken or unusual stream through the raw
// pieces (codes of chosen widths, sub-blocks of chosen sizes, arbitrary bytes).

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace giffiles {

using Bytes = std::vector<std::uint8_t>;

struct GifCode {
    std::uint32_t code = 0;
    int width = 0;  // bits
};

struct LzwOptions {
    bool leadingClear = true;
    bool endCode = true;
    // A clear code after this many codes since the last clear (0: only when the table is full).
    int clearEvery = 0;
    // When the table is full: clear it (true) or go on with width 12 and no new entries.
    bool clearWhenFull = true;
    // Strings of at most this many pixels (0: no limit); a longer match is cut, and its code
    // then names a string already in the table.
    int maxString = 0;
};

// The LZW codes of indices with the width at which a reader following the GIF rules takes
// each one.
std::vector<GifCode> LzwCodes(const Bytes& indices, int minCodeSize, LzwOptions options = {});
// Codes packed least significant bit first; the last byte is padded with zeros.
Bytes PackCodes(const std::vector<GifCode>& codes);
// data cut into sub-blocks of at most blockSize bytes, with a terminator when asked.
Bytes SubBlocks(const Bytes& data, std::size_t blockSize = 255, bool terminator = true);

// Hand-made code streams, each code at the width a reader following the GIF rules takes it.
class CodeStream {
  public:
    explicit CodeStream(int minCodeSize) : m_(minCodeSize) {}
    // A clear code, then first, which adds no entry.
    CodeStream& Restart(std::uint32_t first);
    // Codes naming the next free entry, each string one pixel longer than the one before,
    // until the table holds upTo.
    CodeStream& GrowTo(std::uint32_t upTo);
    CodeStream& Repeat(std::uint32_t code, int times);
    CodeStream& End();
    const std::vector<GifCode>& codes() const { return codes_; }

  private:
    void Put(std::uint32_t code, bool adds);
    int m_;
    std::uint32_t nextFree_ = 0;
    std::vector<GifCode> codes_;
};

// Colours as 0xRRGGBB.
using Palette = std::vector<std::uint32_t>;

struct ControlBlock {
    int disposal = 0;
    bool transparent = false;
    std::uint8_t transparentIndex = 0;
    std::uint16_t delay = 0;
};

class GifBuilder {
  public:
    // Signature, screen, and a global table when the palette is not empty (padded to a power
    // of two of at least 2 entries).
    GifBuilder& Header(std::uint16_t width, std::uint16_t height, const Palette& global = {},
                       std::string_view signature = "GIF89a");
    GifBuilder& Control(const ControlBlock& block);
    // Sub-blocks as given, then a terminator.
    GifBuilder& Comment(const std::vector<std::string>& subBlocks);
    GifBuilder& Looping(std::uint16_t loops = 0);
    // Image descriptor and an optional local table (padded like the global one).
    GifBuilder& Descriptor(std::uint16_t left, std::uint16_t top, std::uint16_t width,
                           std::uint16_t height, bool interlaced = false,
                           const Palette& local = {});
    // Minimum code size, the LZW data of indices in sub-blocks, terminator.
    GifBuilder& Pixels(int minCodeSize, const Bytes& indices, LzwOptions options = {});
    // Minimum code size, the given codes packed into sub-blocks, terminator.
    GifBuilder& Codes(int minCodeSize, const std::vector<GifCode>& codes,
                      std::size_t blockSize = 255);
    // Descriptor plus pixels for a frame in stored row order.
    GifBuilder& Frame(std::uint16_t left, std::uint16_t top, std::uint16_t width,
                      std::uint16_t height, const Bytes& indices, int minCodeSize = 2,
                      bool interlaced = false, const Palette& local = {});
    GifBuilder& Raw(std::initializer_list<std::uint8_t> bytes);
    GifBuilder& Raw(const Bytes& bytes);
    GifBuilder& Trailer();

    const Bytes& bytes() const { return bytes_; }
    std::int32_t size() const { return static_cast<std::int32_t>(bytes_.size()); }

  private:
    void Table(const Palette& palette);
    Bytes bytes_;
};

// The packed-table size field for a palette of this many entries (padded as above).
int GifTableSizeField(std::size_t entries);

}  // namespace giffiles

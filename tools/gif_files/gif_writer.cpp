#include "gif_files/gif_writer.h"

#include <algorithm>
#include <bit>
#include <map>
#include <utility>

namespace giffiles {
namespace {

void Put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

std::vector<GifCode> LzwCodes(const Bytes& indices, int m, LzwOptions options) {
    const std::uint32_t clear = 1u << m;
    const std::uint32_t end = clear + 1;
    const std::uint32_t firstFree = clear + 2;
    std::vector<GifCode> codes;
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::uint32_t> table;
    std::uint32_t next = firstFree;
    int sinceClear = 0;
    // The reader's next free code trails ours by one once a code is out, and it reads each
    // code at the width its own next free code gives.
    auto width = [&]() {
        const std::uint32_t readerNext = sinceClear == 0 ? firstFree : next - 1;
        const int w = std::max<int>(m + 1, std::bit_width(readerNext));
        return std::min(w, 12);
    };
    auto reset = [&]() {
        table.clear();
        next = firstFree;
        sinceClear = 0;
    };
    auto emit = [&](std::uint32_t code) {
        codes.push_back({code, width()});
        ++sinceClear;
    };
    auto clearTable = [&]() {
        codes.push_back({clear, width()});
        reset();
    };
    if (options.leadingClear) {
        codes.push_back({clear, m + 1});
    } else if (!indices.empty()) {
        // Without a clear, the reader's first code adds the string of code 0 and that code's
        // first byte.
        table[{0u, indices[0]}] = next++;
        sinceClear = 1;
    }
    if (!indices.empty()) {
        std::uint32_t current = indices[0];
        int length = 1;
        for (std::size_t i = 1; i < indices.size(); ++i) {
            const std::uint8_t p = indices[i];
            auto found = table.find({current, p});
            if (found != table.end() && (options.maxString == 0 || length < options.maxString)) {
                current = found->second;
                ++length;
                continue;
            }
            emit(current);
            if (next < 4096) {
                // A cut string is in the table already; the reader adds it again all the same.
                if (found == table.end()) table[{current, p}] = next;
                ++next;
            }
            current = p;
            length = 1;
            if (next == 4096 && options.clearWhenFull) {
                clearTable();
            } else if (options.clearEvery > 0 && sinceClear >= options.clearEvery) {
                clearTable();
            }
        }
        emit(current);
        if (next < 4096) ++next;  // the reader adds one more entry on reading it
    }
    if (options.endCode) codes.push_back({end, width()});
    return codes;
}

CodeStream& CodeStream::Restart(std::uint32_t first) {
    Put(1u << m_, false);
    nextFree_ = (1u << m_) + 2;
    Put(first, false);
    return *this;
}

CodeStream& CodeStream::GrowTo(std::uint32_t upTo) {
    while (nextFree_ <= upTo && nextFree_ < 4096) Put(nextFree_, true);
    return *this;
}

CodeStream& CodeStream::Repeat(std::uint32_t code, int times) {
    for (int i = 0; i < times; ++i) Put(code, true);
    return *this;
}

CodeStream& CodeStream::End() {
    Put((1u << m_) + 1, false);
    return *this;
}

void CodeStream::Put(std::uint32_t code, bool adds) {
    const int width = std::min(12, std::max(m_ + 1, static_cast<int>(std::bit_width(nextFree_))));
    codes_.push_back({code, width});
    if (adds && nextFree_ < 4096) ++nextFree_;
}

Bytes PackCodes(const std::vector<GifCode>& codes) {
    Bytes out;
    std::uint64_t bits = 0;
    int count = 0;
    for (const GifCode& c : codes) {
        bits |= static_cast<std::uint64_t>(c.code & ((1u << c.width) - 1)) << count;
        count += c.width;
        while (count >= 8) {
            out.push_back(static_cast<std::uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) out.push_back(static_cast<std::uint8_t>(bits));
    return out;
}

Bytes SubBlocks(const Bytes& data, std::size_t blockSize, bool terminator) {
    Bytes out;
    blockSize = std::clamp<std::size_t>(blockSize, 1, 255);
    for (std::size_t i = 0; i < data.size(); i += blockSize) {
        const std::size_t n = std::min(blockSize, data.size() - i);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                   data.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    if (terminator) out.push_back(0);
    return out;
}

int GifTableSizeField(std::size_t entries) {
    int field = 0;
    while ((std::size_t{2} << field) < entries && field < 7) ++field;
    return field;
}

void GifBuilder::Table(const Palette& palette) {
    const std::size_t entries = std::size_t{2} << GifTableSizeField(palette.size());
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint32_t c = i < palette.size() ? palette[i] : 0;
        bytes_.push_back(static_cast<std::uint8_t>(c >> 16));
        bytes_.push_back(static_cast<std::uint8_t>(c >> 8));
        bytes_.push_back(static_cast<std::uint8_t>(c));
    }
}

GifBuilder& GifBuilder::Header(std::uint16_t width, std::uint16_t height, const Palette& global,
                               std::string_view signature) {
    bytes_.insert(bytes_.end(), signature.begin(), signature.end());
    Put16(bytes_, width);
    Put16(bytes_, height);
    const std::uint8_t packed =
        global.empty() ? 0x70
                       : static_cast<std::uint8_t>(0x80 | 0x70 | GifTableSizeField(global.size()));
    bytes_.push_back(packed);
    bytes_.push_back(0);
    bytes_.push_back(0);
    if (!global.empty()) Table(global);
    return *this;
}

GifBuilder& GifBuilder::Control(const ControlBlock& block) {
    Raw({0x21, 0xF9, 0x04});
    bytes_.push_back(
        static_cast<std::uint8_t>(((block.disposal & 7) << 2) | (block.transparent ? 1 : 0)));
    Put16(bytes_, block.delay);
    bytes_.push_back(block.transparentIndex);
    bytes_.push_back(0);
    return *this;
}

GifBuilder& GifBuilder::Comment(const std::vector<std::string>& subBlocks) {
    Raw({0x21, 0xFE});
    for (const std::string& s : subBlocks) {
        bytes_.push_back(static_cast<std::uint8_t>(s.size()));
        bytes_.insert(bytes_.end(), s.begin(), s.end());
    }
    bytes_.push_back(0);
    return *this;
}

GifBuilder& GifBuilder::Looping(std::uint16_t loops) {
    Raw({0x21, 0xFF, 0x0B});
    const std::string_view id = "NETSCAPE2.0";
    bytes_.insert(bytes_.end(), id.begin(), id.end());
    Raw({0x03, 0x01});
    Put16(bytes_, loops);
    bytes_.push_back(0);
    return *this;
}

GifBuilder& GifBuilder::Descriptor(std::uint16_t left, std::uint16_t top, std::uint16_t width,
                                   std::uint16_t height, bool interlaced, const Palette& local) {
    bytes_.push_back(0x2C);
    Put16(bytes_, left);
    Put16(bytes_, top);
    Put16(bytes_, width);
    Put16(bytes_, height);
    std::uint8_t packed = interlaced ? 0x40 : 0;
    if (!local.empty()) packed |= static_cast<std::uint8_t>(0x80 | GifTableSizeField(local.size()));
    bytes_.push_back(packed);
    if (!local.empty()) Table(local);
    return *this;
}

GifBuilder& GifBuilder::Pixels(int minCodeSize, const Bytes& indices, LzwOptions options) {
    return Codes(minCodeSize, LzwCodes(indices, minCodeSize, options));
}

GifBuilder& GifBuilder::Codes(int minCodeSize, const std::vector<GifCode>& codes,
                              std::size_t blockSize) {
    bytes_.push_back(static_cast<std::uint8_t>(minCodeSize));
    return Raw(SubBlocks(PackCodes(codes), blockSize));
}

GifBuilder& GifBuilder::Frame(std::uint16_t left, std::uint16_t top, std::uint16_t width,
                              std::uint16_t height, const Bytes& indices, int minCodeSize,
                              bool interlaced, const Palette& local) {
    Descriptor(left, top, width, height, interlaced, local);
    return Pixels(minCodeSize, indices);
}

GifBuilder& GifBuilder::Raw(std::initializer_list<std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

GifBuilder& GifBuilder::Raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

GifBuilder& GifBuilder::Trailer() {
    bytes_.push_back(0x3B);
    return *this;
}

}  // namespace giffiles

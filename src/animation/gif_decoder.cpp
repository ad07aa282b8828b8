#include "animation/gif_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "animation/gif_decoder_internal.h"
#include "animation/image_draw.h"
#include "animation/palette_bitmap.h"

namespace tarvalis {
namespace {

std::uint16_t ReadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void PutU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Working storage of one call, zero-filled, shared by all its frames.
struct WorkingStorage {
    std::uint8_t pixelStack[kGifStackEntries] = {};
    std::uint8_t suffix[kGifStackEntries] = {};
    std::uint32_t prefix[kGifStackEntries] = {};
    std::uint16_t length[kGifStackEntries] = {};
    std::uint8_t subBlock[kGifSubBlockBytes] = {};
    std::uint32_t globalTable[257] = {};
    std::uint32_t localTable[257] = {};
    std::uint32_t mask[kGifMaskEntries] = {};
};

// Reads 2^(field + 1) entries as red + green x 256 + blue x 65536; false when the data ends
// inside the table.
bool ReadColourTable(std::span<const std::uint8_t> data, std::size_t& pos, std::uint8_t packed,
                     std::uint32_t* table, std::int32_t& entries) {
    entries = 2 << (packed & 7);
    const std::size_t bytes = static_cast<std::size_t>(entries) * 3;
    if (data.size() - pos < bytes) return false;
    const std::uint8_t* p = data.data() + pos;
    for (std::int32_t i = 0; i < entries; ++i, p += 3) {
        table[i] = p[0] | (static_cast<std::uint32_t>(p[1]) << 8) |
                   (static_cast<std::uint32_t>(p[2]) << 16);
    }
    pos += bytes;
    return true;
}

inline std::int32_t ReadCode(std::span<const std::uint8_t> data, std::size_t position,
                             std::size_t& newPosition, std::uint8_t* subBlockBuffer,
                             const std::uint32_t* maskTable, GifDecodeState& state) {
    const std::size_t size = data.size();
    auto take = [&](std::uint32_t& byte) {
        if (state.blockBytesLeft <= 0) {
            if (position >= size) return false;
            std::size_t n = data[position++];
            // A block terminator before the end code ends the frame's codes.
            if (n == 0) return false;
            n = std::min(n, size - position);
            if (n == 0) return false;
            std::memcpy(subBlockBuffer, data.data() + position, n);
            position += n;
            state.blockBytesLeft = static_cast<std::int32_t>(n);
            state.blockCursor = subBlockBuffer;
        }
        byte = *state.blockCursor++;
        --state.blockBytesLeft;
        return true;
    };
    std::int32_t result = kGifNoCode;
    if (state.codeWidth >= 1 && state.codeWidth <= 16 && state.bitsLeft >= 0 &&
        state.bitsLeft <= 8) {
        bool ok = true;
        if (state.bitsLeft == 0) {
            ok = take(state.currentByte);
            if (ok) state.bitsLeft = 8;
        }
        if (ok) {
            std::uint32_t code = state.currentByte >> (8 - state.bitsLeft);
            while (ok && state.codeWidth > state.bitsLeft) {
                ok = take(state.currentByte);
                if (ok) {
                    code |= state.currentByte << state.bitsLeft;
                    state.bitsLeft += 8;
                }
            }
            if (ok) {
                state.bitsLeft -= state.codeWidth;
                result = static_cast<std::int32_t>(code & maskTable[state.codeWidth]);
            }
        }
    }
    newPosition = position;
    return result;
}

// The string table of one frame's codes: the code sizes and free codes beside the tables of
// the working storage, which every frame shares and none clears. An entry at or above the
// next free code is never read, so what an earlier frame left there cannot show.
struct LzwTable {
    LzwTable(WorkingStorage& w, std::int32_t& width, std::int32_t m)
        : suffix(w.suffix),
          prefix(w.prefix),
          length(w.length),
          codeWidth(width),
          minCodeSize(m),
          clearCode(1 << m),
          endCode(clearCode + 1),
          firstFree(clearCode + 2),
          nextFree(firstFree),
          threshold(1 << (m + 1)) {
        codeWidth = m + 1;
    }

    void Clear() {
        codeWidth = minCodeSize + 1;
        nextFree = firstFree;
        threshold = 1 << codeWidth;
    }
    // The first code after a clear, one pixel, adds no entry.
    void Restart(std::int32_t code) {
        previous = code;
        firstByte = code;
    }
    std::int32_t Length(std::int32_t code) const { return code >= firstFree ? length[code] : 1; }
    // After a code is expanded: the entry for the previous code's string followed by first,
    // the first byte of this code's string, unless the table is full. The width grows as soon
    // as the next free code reaches 2^width, up to 12.
    void Add(std::int32_t code, std::int32_t first) {
        if (nextFree < threshold) {
            firstByte = first;
            suffix[nextFree] = static_cast<std::uint8_t>(firstByte);
            prefix[nextFree] = static_cast<std::uint32_t>(previous);
            length[nextFree] =
                static_cast<std::uint16_t>(std::min<std::int32_t>(Length(previous) + 1, 4097));
            ++nextFree;
            previous = code;
        }
        Widen();
    }
    // Add for a code whose string is not needed: only the count of entries and the width.
    void Count() {
        if (nextFree < threshold) ++nextFree;
        Widen();
    }
    void Widen() {
        if (nextFree >= threshold && codeWidth < 12) {
            threshold *= 2;
            ++codeWidth;
        }
    }

    std::uint8_t* const suffix;
    std::uint32_t* const prefix;
    // Beside the tables: the length of each code's string, so that a string that fits in the
    // row is written there directly instead of going through the stack.
    std::uint16_t* const length;
    std::int32_t& codeWidth;
    const std::int32_t minCodeSize;
    const std::int32_t clearCode;
    const std::int32_t endCode;
    const std::int32_t firstFree;
    std::int32_t nextFree;
    std::int32_t threshold;
    std::int32_t previous = 0;
    std::int32_t firstByte = 0;
};

// The row buffer of one frame: pixels go in until a row is whole, which is then stored in the
// palette bitmap. Full once every row is stored, or from the start when the frame has none.
struct RowWriter {
    // buffer holds frameWidth + 8 bytes.
    RowWriter(std::uint8_t* buffer, std::int32_t frameWidth, std::int32_t frameHeight,
              GifDecodeState& s)
        : start(buffer),
          width(frameWidth),
          height(frameHeight),
          missing(frameWidth),
          full(frameWidth == 0 || frameHeight == 0),
          state(s) {}

    void Put(std::int32_t index) {
        start[written++] = static_cast<std::uint8_t>(index);
        if (--missing == 0) StoreRow();
    }
    // The string on the pixel stack, last byte first, for as long as rows take it.
    void PutReversed(const std::uint8_t* stack, std::size_t count) {
        while (count > 0 && !full) {
            const std::size_t n = std::min<std::size_t>(count, static_cast<std::size_t>(missing));
            std::uint8_t* out = start + written;
            const std::uint8_t* in = stack + count;
            for (std::size_t i = 0; i < n; ++i) out[i] = *--in;
            count -= n;
            written += static_cast<std::int32_t>(n);
            missing -= static_cast<std::int32_t>(n);
            if (missing == 0) StoreRow();
        }
    }
    void StoreRow() {
        StorePixelRow(start, width, height, state);
        written = 0;
        missing = width;
        if (state.row >= height) full = true;
    }
    // A partly filled row is stored with the pixels it got.
    void Finish() {
        if (written > 0 && !full) StorePixelRow(start, written, height, state);
    }

    std::uint8_t* const start;
    const std::int32_t width;
    const std::int32_t height;
    std::int32_t written = 0;
    std::int32_t missing;
    bool full;
    GifDecodeState& state;
};

// One image's descriptor and the minimum code size after its colour table.
struct FrameDescriptor {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t minCodeSize = 0;
};

class Decoder {
  public:
    Decoder(std::vector<AnimationFrame>& frames, std::span<const std::uint8_t> data,
            GifDecodeCounts* counts)
        : frames_(frames), data_(data), counts_(counts) {
        FillGifMaskTable(work_->mask);
    }

    std::int32_t Run();

  private:
    // What a scan between images ends on.
    enum class ScanEnd { Image, Trailer };
    // What reading an image descriptor comes to: the data ended (as at a trailer), or a
    // failure that ends the decode with result 0.
    enum class Descriptor { Read, DataEnded, Failed };

    bool ReadHeader();
    ScanEnd Scan();
    bool DecodeFrame();
    Descriptor ReadImageDescriptor(FrameDescriptor& frame);
    bool WithinBudget(const FrameDescriptor& frame);
    std::vector<std::uint8_t> MakePaletteBitmap(const FrameDescriptor& frame);
    void DecodeCodes(std::int32_t minCodeSize, std::int32_t width, std::int32_t height);
    void ExpandCode(LzwTable& table, RowWriter& rows, std::int32_t code);
    void SkipCodes(LzwTable& table);
    std::int32_t ClearTable(LzwTable& table);
    std::int32_t NextCode();
    Image ComposeFrame(const FrameDescriptor& frame, const std::vector<std::uint8_t>& bitmap);
    void DrawFrame(Image& canvas, const std::vector<std::uint8_t>& bitmap, std::int64_t left,
                   std::int64_t top);
    void StoreFrame(Image canvas);

    std::vector<AnimationFrame>& frames_;
    std::span<const std::uint8_t> data_;
    GifDecodeCounts* counts_;
    std::unique_ptr<WorkingStorage> work_ = std::make_unique<WorkingStorage>();
    GifDecodeState state_;
    std::size_t pos_ = 0;
    std::uint32_t screenWidth_ = 0;
    std::uint32_t screenHeight_ = 0;
    bool hasGlobalTable_ = false;
    std::int32_t globalEntries_ = 0;
    std::int32_t localEntries_ = 0;
    std::int16_t transparentIndex_ = -1;
    bool transparencyFlag_ = false;
    std::int16_t delay_ = 0;
    std::int32_t disposal_ = 0;
    std::int32_t finished_ = 0;
    std::uint64_t pixelsKept_ = 0;
    std::uint64_t pixelsDecoded_ = 0;
    std::size_t lastStored_ = 0;
};

std::int32_t Decoder::Run() {
    if (!ReadHeader()) return 0;
    for (;;) {
        // Data that runs out anywhere ends the decode as the trailer would: the frames
        // finished so far stay and are counted.
        if (Scan() == ScanEnd::Trailer) return finished_;
        if (!DecodeFrame()) return 0;
    }
}

// The signature, the screen size and the global colour table.
bool Decoder::ReadHeader() {
    if (data_.size() < 13) return false;
    const std::uint8_t* header = data_.data();
    if (std::memcmp(header, "GIF89a", 6) != 0 && std::memcmp(header, "GIF87a", 6) != 0) {
        return false;
    }
    screenWidth_ = ReadU16(header + 6);
    screenHeight_ = ReadU16(header + 8);
    const std::uint8_t packed = header[10];
    pos_ = 13;
    if (packed & 0x80) {
        // A table cut short: the data ends before any image, as at a trailer.
        if (!ReadColourTable(data_, pos_, packed, work_->globalTable, globalEntries_)) {
            return false;
        }
        hasGlobalTable_ = true;
        state_.globalDepth = GifDepthForEntries(globalEntries_);
    }
    return true;
}

Decoder::ScanEnd Decoder::Scan() {
    transparentIndex_ = -1;
    const std::size_t size = data_.size();
    const std::uint8_t* d = data_.data();
    while (pos_ < size) {
        const std::uint8_t byte = d[pos_];
        if (byte == 0x2C) return ScanEnd::Image;
        ++pos_;
        if (byte == 0x3B) return ScanEnd::Trailer;
        if (byte == 0xF9) {
            // Block size, packed byte, delay (2), transparent index.
            if (size - pos_ < 5) break;
            const std::uint8_t packed = d[pos_ + 1];
            transparencyFlag_ = (packed & 1) != 0;
            if (finished_ > 0) disposal_ = (packed >> 2) & 7;
            delay_ = static_cast<std::int16_t>(ReadU16(d + pos_ + 2));
            if (transparencyFlag_) transparentIndex_ = d[pos_ + 4];
            pos_ += 5;
        } else if (byte == 0xFE) {
            if (pos_ >= size) break;
            const std::size_t n = d[pos_];
            if (size - pos_ - 1 < n) break;
            pos_ += 1 + n;
        }
    }
    pos_ = size;
    return ScanEnd::Trailer;
}

bool Decoder::DecodeFrame() {
    FrameDescriptor frame;
    switch (ReadImageDescriptor(frame)) {
        case Descriptor::Read:
            break;
        case Descriptor::DataEnded:
            return true;  // the next scan finds no more data
        case Descriptor::Failed:
            return false;
    }
    if (!WithinBudget(frame)) return false;
    std::vector<std::uint8_t> bitmap = MakePaletteBitmap(frame);
    DecodeCodes(frame.minCodeSize, frame.width, frame.height);
    Image canvas = ComposeFrame(frame, bitmap);
    bitmap = {};
    StoreFrame(std::move(canvas));
    return true;
}

// The descriptor at the image separator, the colour table the frame uses and its minimum code
// size.
Decoder::Descriptor Decoder::ReadImageDescriptor(FrameDescriptor& frame) {
    const std::size_t size = data_.size();
    if (size - pos_ < 10) {
        pos_ = size;
        return Descriptor::DataEnded;
    }
    const std::uint8_t* desc = data_.data() + pos_;
    frame.left = ReadU16(desc + 1);
    frame.top = ReadU16(desc + 3);
    frame.width = ReadU16(desc + 5);
    frame.height = ReadU16(desc + 7);
    const std::uint8_t packed = desc[9];
    pos_ += 10;
    state_.interlaced = (packed & 0x40) ? 1 : 0;
    if (packed & 0x80) {
        if (!ReadColourTable(data_, pos_, packed, work_->localTable, localEntries_)) {
            pos_ = size;
            return Descriptor::DataEnded;
        }
        state_.localDepth = GifDepthForEntries(localEntries_);
        state_.useGlobalTable = 0;
    } else if (hasGlobalTable_) {
        state_.useGlobalTable = 1;
    } else {
        return Descriptor::Failed;
    }
    if (pos_ >= size) return Descriptor::DataEnded;
    frame.minCodeSize = data_[pos_++];
    if (frame.minCodeSize < 2 || frame.minCodeSize > 8) return Descriptor::Failed;
    return Descriptor::Read;
}

// What a hostile file can make the decoder allocate: a frame over the caps counts as an image
// that cannot be created.
bool Decoder::WithinBudget(const FrameDescriptor& frame) {
    const std::uint64_t screenPixels = std::uint64_t{screenWidth_} * screenHeight_;
    const std::uint64_t framePixels = static_cast<std::uint64_t>(frame.width) * frame.height;
    if (screenPixels > kGifMaxImagePixels || framePixels > kGifMaxImagePixels) return false;
    if (pixelsKept_ + screenPixels > kGifMaxTotalPixels) return false;
    if (pixelsDecoded_ + framePixels > kGifMaxDecodedPixels) return false;
    // Frames of no pixels pass the pixel caps, yet each is an element of the list.
    if (finished_ >= kGifMaxFrames) return false;
    pixelsDecoded_ += framePixels;
    return true;
}

// The zero-filled palette bitmap of the frame, with its header and the colour table in use;
// the row writer's state points at its top row.
std::vector<std::uint8_t> Decoder::MakePaletteBitmap(const FrameDescriptor& frame) {
    const std::int32_t depth = state_.useGlobalTable ? state_.globalDepth : state_.localDepth;
    const std::int32_t entries = state_.useGlobalTable ? globalEntries_ : localEntries_;
    const std::uint32_t* table = state_.useGlobalTable ? work_->globalTable : work_->localTable;
    const std::uint64_t stride = GifRowStride(depth, static_cast<std::uint32_t>(frame.width));
    const std::size_t colourBytes = 4 * static_cast<std::size_t>(entries);
    const std::size_t imageBytes = static_cast<std::size_t>(stride) * frame.height;
    std::vector<std::uint8_t> bitmap(40 + colourBytes + imageBytes, 0);
    std::uint8_t* b = bitmap.data();
    PutU32(b + 0, 40);
    PutU32(b + 4, static_cast<std::uint32_t>(frame.width));
    PutU32(b + 8, static_cast<std::uint32_t>(frame.height));
    b[12] = 1;
    b[14] = static_cast<std::uint8_t>(depth);
    PutU32(b + 20, static_cast<std::uint32_t>(imageBytes));
    PutU32(b + 32, static_cast<std::uint32_t>(entries));
    for (std::int32_t i = 0; i < entries; ++i) {
        std::uint8_t* e = b + 40 + 4 * i;
        e[0] = static_cast<std::uint8_t>(table[i] >> 16);
        e[1] = static_cast<std::uint8_t>(table[i] >> 8);
        e[2] = static_cast<std::uint8_t>(table[i]);
    }
    std::uint8_t* pixelRows = b + 40 + colourBytes;
    state_.rowStride = static_cast<std::int32_t>(stride);
    state_.topRow = frame.height > 0
                        ? pixelRows + stride * static_cast<std::size_t>(frame.height - 1)
                        : pixelRows;
    state_.row = 0;
    state_.interlacePass = 0;
    return bitmap;
}

// The frame image over the canvas: a copy of the previous frame, or the empty canvas after
// disposal 2.
Image Decoder::ComposeFrame(const FrameDescriptor& frame, const std::vector<std::uint8_t>& bitmap) {
    Image canvas;
    canvas.width = static_cast<int>(screenWidth_);
    canvas.height = static_cast<int>(screenHeight_);
    const bool fromPrevious = finished_ > 0 && disposal_ != 2 && !frames_.empty();
    if (fromPrevious && lastStored_ + 1 == frames_.size()) {
        // A canvas made here holds 0 wherever its alpha is 0, so drawing it onto the empty
        // canvas copies it.
        canvas.pixels = frames_.back().image.pixels;
    } else {
        canvas.pixels.assign(std::size_t{screenWidth_} * screenHeight_, 0);
        if (fromPrevious) DrawImageBlended(canvas, frames_.back().image, 0, 0);
    }
    DrawFrame(canvas, bitmap, frame.left, frame.top);
    return canvas;
}

// The frame image drawn over the canvas at (left, top): each pixel that shows is made from the
// palette bitmap and blended straight onto the canvas, so the frame image is never held whole.
void Decoder::DrawFrame(Image& canvas, const std::vector<std::uint8_t>& bitmap, std::int64_t left,
                        std::int64_t top) {
    PaletteBitmapView view;
    if (!ReadPaletteBitmap(bitmap, view) || view.width == 0 || view.height == 0) return;
    if (canvas.empty()) return;
    const std::int64_t x0 = std::max<std::int64_t>(left, 0);
    const std::int64_t y0 = std::max<std::int64_t>(top, 0);
    const std::int64_t x1 = std::min<std::int64_t>(left + view.width, canvas.width);
    const std::int64_t y1 = std::min<std::int64_t>(top + view.height, canvas.height);
    if (x0 >= x1 || y0 >= y1) return;
    std::uint32_t colours[256];
    PaletteColours(view, transparentIndex_, colours);
    const std::int32_t n = static_cast<std::int32_t>(x1 - x0);
    for (std::int64_t y = y0; y < y1; ++y) {
        std::uint32_t* out = canvas.pixels.data() + static_cast<std::size_t>(y) * canvas.width +
                             static_cast<std::size_t>(x0);
        // The colours have alpha 255 or 0: blending replaces the canvas pixel or keeps it.
        ForEachRowPixel(view, colours, static_cast<std::int32_t>(y - top),
                        static_cast<std::int32_t>(x0 - left), n,
                        [out](std::int32_t i, std::uint32_t c) {
                            if (c >> 24) out[i] = c;
                        });
    }
}

// The first frame fills the element the caller made; each later one adds an element.
void Decoder::StoreFrame(Image canvas) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(canvas.pixels.size());
    if (finished_ == 0 && !frames_.empty()) {
        frames_[0] = AnimationFrame{std::move(canvas), delay_};
        lastStored_ = 0;
    } else {
        frames_.push_back(AnimationFrame{std::move(canvas), delay_});
        lastStored_ = frames_.size() - 1;
    }
    pixelsKept_ += pixels;
    ++finished_;
}

inline std::int32_t Decoder::NextCode() {
    std::size_t next = pos_;
    const std::int32_t code = ReadCode(data_, pos_, next, work_->subBlock, work_->mask, state_);
    pos_ = next;
    return code;
}

// Resets the table after a clear code and reads on to the first code that is not another one.
std::int32_t Decoder::ClearTable(LzwTable& table) {
    table.Clear();
    std::int32_t code;
    do {
        code = NextCode();
    } while (code == table.clearCode);
    return code;
}

// Returns when the frame's end code has been read or its codes have run out; either way the
// frame is finished with what it got.
void Decoder::DecodeCodes(std::int32_t m, std::int32_t width, std::int32_t height) {
    state_.bitsLeft = 0;
    state_.blockBytesLeft = 0;
    LzwTable table(*work_, state_.codeWidth, m);
    std::vector<std::uint8_t> rowBuffer(static_cast<std::size_t>(width) + 8, 0);
    RowWriter rows(rowBuffer.data(), width, height, state_);
    for (;;) {
        if (rows.full) {
            SkipCodes(table);
            break;
        }
        std::int32_t code = NextCode();
        if (code == table.clearCode) {
            code = ClearTable(table);
            if (code == kGifNoCode || code == table.endCode) {
                rows.Finish();
                break;
            }
            if (code >= table.nextFree) code = 0;
            table.Restart(code);
            rows.Put(code);
        } else if (code == kGifNoCode || code == table.endCode) {
            rows.Finish();
            break;
        } else {
            ExpandCode(table, rows, code);
        }
    }
}

// The string of one code into the rows, and the entry it adds to the table.
void Decoder::ExpandCode(LzwTable& table, RowWriter& rows, std::int32_t code) {
    WorkingStorage& w = *work_;
    // A code beyond the next free one names no string yet: taken as 0, as after a clear.
    if (code > table.nextFree) code = 0;
    std::int32_t cur = code;
    const bool repeatsPrevious = cur == table.nextFree;
    if (repeatsPrevious) cur = table.previous;
    const std::int32_t length = table.Length(cur) + (repeatsPrevious ? 1 : 0);
    if (length <= rows.missing) {
        // Last byte first, straight into its place in the row.
        std::uint8_t* const start = rows.start + rows.written;
        std::uint8_t* p = start + (length - 1);
        if (repeatsPrevious) *p-- = static_cast<std::uint8_t>(table.firstByte);
        while (cur >= table.firstFree && p > start) {
            *p-- = table.suffix[cur];
            cur = static_cast<std::int32_t>(table.prefix[cur]);
        }
        *p = static_cast<std::uint8_t>(cur);
        rows.written += length;
        rows.missing -= length;
        table.Add(code, cur);
        if (rows.missing == 0) rows.StoreRow();
        return;
    }
    std::size_t sp = 0;
    if (repeatsPrevious) w.pixelStack[sp++] = static_cast<std::uint8_t>(table.firstByte);
    // Every prefix is below its own code, so the chain ends; the bound keeps a broken table
    // from overrunning the stack all the same.
    while (cur >= table.firstFree && sp < kGifStackEntries - 1) {
        w.pixelStack[sp++] = table.suffix[cur];
        cur = static_cast<std::int32_t>(table.prefix[cur]);
    }
    w.pixelStack[sp++] = static_cast<std::uint8_t>(cur);
    if (counts_ != nullptr) counts_->stackedPixels += sp;
    table.Add(code, cur);
    rows.PutReversed(w.pixelStack, sp);
}

// Once every row is stored nothing visible can change: the strings are not walked, and only
// the table's growth (which sets the code width) and the end code still matter.
void Decoder::SkipCodes(LzwTable& table) {
    for (;;) {
        std::int32_t code = NextCode();
        if (code == kGifNoCode || code == table.endCode) return;
        if (code == table.clearCode) {
            code = ClearTable(table);
            if (code == kGifNoCode || code == table.endCode) return;
            continue;  // the first code after a clear adds no entry
        }
        table.Count();
    }
}

}  // namespace

void FillGifMaskTable(std::uint32_t (&mask)[kGifMaskEntries]) {
    for (std::size_t n = 0; n < 16; ++n) mask[n] = (std::uint32_t{1} << n) - 1;
    mask[16] = 0;
}

std::int32_t GifDepthForEntries(std::int32_t entries) {
    if (entries <= 2) return 1;
    if (entries <= 16) return 4;
    return 8;
}

std::int32_t ReadGifCode(std::span<const std::uint8_t> data, std::size_t position,
                         std::size_t& newPosition, std::uint8_t* subBlockBuffer,
                         const std::uint32_t* maskTable, GifDecodeState& state) {
    return ReadCode(data, position, newPosition, subBlockBuffer, maskTable, state);
}

void StorePixelRow(const std::uint8_t* rowBuffer, std::int32_t pixelCount, std::int32_t frameHeight,
                   GifDecodeState& state) {
    if (state.row < 0 || state.row >= frameHeight) return;
    if (state.interlaced && (state.interlacePass < 0 || state.interlacePass > 3)) return;
    const std::int32_t depth = state.useGlobalTable ? state.globalDepth : state.localDepth;
    std::uint8_t* dst = state.topRow - static_cast<std::ptrdiff_t>(state.row) * state.rowStride;
    if (depth == 8 || depth == 4 || depth == 1) {
        // Never more pixels than the row holds.
        const std::int64_t capacity = static_cast<std::int64_t>(state.rowStride) * 8 / depth;
        const std::int32_t count =
            static_cast<std::int32_t>(std::min<std::int64_t>(pixelCount, capacity));
        if (depth == 8) {
            if (count > 0) std::memcpy(dst, rowBuffer, static_cast<std::size_t>(count));
        } else if (depth == 4) {
            for (std::int32_t i = 0; i < count; i += 2) {
                const std::uint32_t hi = rowBuffer[i] & 0x0F;
                const std::uint32_t lo = i + 1 < count ? rowBuffer[i + 1] & 0x0F : 0;
                dst[i / 2] = static_cast<std::uint8_t>((hi << 4) | lo);
            }
        } else {
            for (std::int32_t i = 0; i < count; i += 8) {
                std::uint32_t bits = 0;
                for (std::int32_t k = 0; k < 8; ++k) {
                    if (i + k < count && rowBuffer[i + k] != 0) bits |= 0x80u >> k;
                }
                dst[i / 8] = static_cast<std::uint8_t>(bits);
            }
        }
    }
    if (!state.interlaced) {
        ++state.row;
        return;
    }
    static constexpr std::int32_t kFirst[4] = {0, 4, 2, 1};
    static constexpr std::int32_t kStep[4] = {8, 8, 4, 2};
    const std::int32_t next = state.row + kStep[state.interlacePass];
    if (next < frameHeight) {
        state.row = next;
        return;
    }
    for (std::int32_t pass = state.interlacePass + 1; pass < 4; ++pass) {
        if (kFirst[pass] < frameHeight) {
            state.interlacePass = pass;
            state.row = kFirst[pass];
            return;
        }
    }
    state.interlacePass = 4;
    state.row = frameHeight;
}

std::int32_t DecodeGifBytes(std::vector<AnimationFrame>& frames, std::span<const std::uint8_t> data,
                            GifDecodeCounts* counts) {
    try {
        Decoder decoder(frames, data, counts);
        return decoder.Run();
    } catch (const std::bad_alloc&) {
        // No memory for a store or an image: the frames finished before stay.
        return 0;
    }
}

}  // namespace tarvalis

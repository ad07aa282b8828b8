#include "rtf/rtf_reader.h"

#include <algorithm>
#include <array>
#include <limits>

#include "text/text.h"

namespace tarvalis {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr std::size_t kMaxFontNameBytes = 256;

// Code page 1251 from 0x80 to 0xBF; 0xC0 to 0xFF are А to я in order.
constexpr std::array<char16_t, 64> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// Code page 1252 from 0x80 to 0x9F; from 0xA0 on it is Latin-1.
constexpr std::array<char16_t, 32> kCp1252C1 = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,  // 88
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,  // 98
};

// Groups whose content is never shown. Any group opened with \* and a word not handled here is
// skipped as well.
constexpr std::string_view kSkippedDestinations[] = {
    "info",      "stylesheet",   "pict",       "object",
    "header",    "headerl",      "headerr",    "headerf",
    "footer",    "footerl",      "footerr",    "footerf",
    "footnote",  "annotation",   "atnid",      "atnauthor",
    "fldinst",   "xe",           "tc",         "txe",
    "bkmkstart", "bkmkend",      "themedata",  "colorschememapping",
    "datastore", "latentstyles", "listtable",  "listoverridetable",
    "rsidtbl",   "generator",    "filetbl",    "revtbl",
    "userprops", "docvar",       "nonshppict", "comment",
    "title",     "subject",      "author",     "operator",
    "keywords",  "doccomm",      "company",    "creatim",
    "revtim",    "printim",      "buptim",     "template",
};

enum class Destination : std::uint8_t { Text, Skip, FontTable, FontAlt, ColorTable };

// What a group saves and restores: RTF scopes character and paragraph formatting by group.
struct GroupState {
    Destination dest = Destination::Text;
    bool bold = false;
    int color = 0;
    int halfPoints = 24;
    int font = -1;  // -1 until a \f: the document's default font
    int uc = 1;
    RtfAlignment align = RtfAlignment::Left;
};

// Formats by table index while reading; the tables may change until the end, so names and
// colours are looked up once everything has been read.
struct RawFormat {
    bool bold = false;
    int color = 0;
    int halfPoints = 24;
    int font = 0;

    bool operator==(const RawFormat&) const = default;
};

struct RawRun {
    std::u16string text;
    RawFormat format;
};

struct RawParagraph {
    RtfAlignment align = RtfAlignment::Left;
    std::vector<RawRun> runs;
    RawFormat mark;
};

struct FontEntry {
    int number = 0;
    int charset = 1;
    std::string name;
    std::string altName;
    bool nameClosed = false;  // the ';' that ends the name has been read
};

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
int HexValue(char c) {
    return HexDigitValue(static_cast<unsigned char>(c));
}

int CodePageOfCharset(int charset, int documentCodePage) {
    switch (charset) {
        case 0:
            return 1252;
        case 204:
            return 1251;
        default:
            return documentCodePage;
    }
}

std::u16string DecodeBytes(std::string_view bytes, int codePage) {
    std::u16string out;
    for (char c : bytes) out += DecodeRtfByte(static_cast<unsigned char>(c), codePage);
    std::size_t first = out.find_first_not_of(u' ');
    if (first == std::u16string::npos) return {};
    return out.substr(first, out.find_last_not_of(u' ') - first + 1);
}

// A high surrogate must be followed by a low one and a low one preceded by a high one.
void ReplaceLoneSurrogates(std::u16string& text) {
    auto isHigh = [](char16_t c) { return c >= 0xD800 && c <= 0xDBFF; };
    auto isLow = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHigh(text[i]) && i + 1 < text.size() && isLow(text[i + 1])) {
            ++i;
        } else if (isHigh(text[i]) || isLow(text[i])) {
            text[i] = kReplacement;
        }
    }
}

class Reader {
  public:
    explicit Reader(std::string_view input) : in_(input) { stack_.emplace_back(); }

    RtfDocument Read() {
        while (pos_ < in_.size() && !done_) Step();
        if (!paragraph_.runs.empty()) EndParagraph();
        return Finish();
    }

  private:
    GroupState& State() { return stack_.back(); }

    void Step() {
        char c = in_[pos_++];
        switch (c) {
            case '{':
                OpenGroup();
                return;
            case '}':
                CloseGroup();
                return;
            case '\\':
                ControlSequence();
                return;
            case '\r':
            case '\n':
            case '\0':
                return;
            default:
                if (Swallowed()) return;
                Byte(static_cast<unsigned char>(c));
        }
    }

    // True when the next character is dropped: it stands in for a \u character, or it sits in a
    // group nested past the cap.
    bool Swallowed() {
        if (fallbackLeft_ > 0) {
            --fallbackLeft_;
            return true;
        }
        return tooDeep_ > 0;
    }

    void OpenGroup() {
        fallbackLeft_ = 0;
        star_ = false;
        if (tooDeep_ > 0 || stack_.size() > static_cast<std::size_t>(kRtfMaxDepth)) {
            ++tooDeep_;
            return;
        }
        stack_.push_back(stack_.back());
        opened_ = true;
    }

    void CloseGroup() {
        fallbackLeft_ = 0;
        star_ = false;
        if (tooDeep_ > 0) {
            --tooDeep_;
            return;
        }
        if (stack_.size() == 1) return;  // a stray closing brace before the document began
        stack_.pop_back();
        // The brace that closes the outermost group ends the document, as in RichEdit.
        if (stack_.size() == 1 && opened_) done_ = true;
    }

    void ControlSequence() {
        if (pos_ >= in_.size()) return;  // a lone backslash at the very end
        char c = in_[pos_];
        if (IsAlpha(c)) {
            ControlWord();
            return;
        }
        ++pos_;
        if (c == '\'') {
            int high = pos_ < in_.size() ? HexValue(in_[pos_]) : -1;
            if (high >= 0) ++pos_;
            int low = high >= 0 && pos_ < in_.size() ? HexValue(in_[pos_]) : -1;
            if (low >= 0) ++pos_;
            if (Swallowed() || low < 0) return;  // an escape short of two digits is dropped
            Byte(static_cast<unsigned char>(high * 16 + low));
            return;
        }
        if (Swallowed()) return;
        switch (c) {
            case '\\':
            case '{':
            case '}':
                Byte(static_cast<unsigned char>(c));
                break;
            case '~':
                Char(0x00A0);
                break;
            case '_':
                Char(0x2011);
                break;
            case '*':
                star_ = true;
                break;
            case '\r':
            case '\n':
                if (State().dest == Destination::Text) EndParagraph();
                break;
            default:  // \- (optional hyphen), \| and the like show nothing
                break;
        }
    }

    void ControlWord() {
        std::size_t start = pos_;
        while (pos_ < in_.size() && IsAlpha(in_[pos_])) ++pos_;
        std::string_view word = in_.substr(start, pos_ - start);
        bool negative = false;
        if (pos_ + 1 < in_.size() && in_[pos_] == '-' && IsDigit(in_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        bool hasParam = false;
        std::int64_t value = 0;
        while (pos_ < in_.size() && IsDigit(in_[pos_])) {
            hasParam = true;
            // Saturates: a parameter of twenty digits reads as the largest int.
            value = std::min<std::int64_t>(value * 10 + (in_[pos_] - '0'),
                                           std::numeric_limits<int>::max());
            ++pos_;
        }
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
        int param = static_cast<int>(negative ? -value : value);

        if (word == "bin") {  // binary data: skipped whatever the group, never parsed
            std::size_t length = param > 0 ? static_cast<std::size_t>(param) : 0;
            pos_ += std::min(length, in_.size() - pos_);
            Swallowed();
            return;
        }
        if (Swallowed()) return;
        bool star = star_;
        star_ = false;
        Word(word, hasParam, param, star);
    }

    void Word(std::string_view word, bool hasParam, int param, bool star) {
        GroupState& s = State();
        if (s.dest == Destination::Skip) return;

        // Destinations.
        if (word == "fonttbl") {
            s.dest = Destination::FontTable;
            return;
        }
        if (word == "colortbl") {
            s.dest = Destination::ColorTable;
            ResetColor();
            return;
        }
        if (word == "falt") {
            s.dest = s.dest == Destination::FontTable ? Destination::FontAlt : Destination::Skip;
            return;
        }
        if (star || std::find(std::begin(kSkippedDestinations), std::end(kSkippedDestinations),
                              word) != std::end(kSkippedDestinations)) {
            s.dest = Destination::Skip;
            return;
        }

        // Document properties, wherever they stand.
        if (word == "ansicpg") {
            if (hasParam) codePage_ = param;
            fontCacheValid_ = false;
            return;
        }
        if (word == "deff") {
            defaultFont_ = param;
            fontCacheValid_ = false;
            return;
        }

        // The \u fallback is dropped in every destination, the character itself shows only in
        // text.
        if (word == "uc") {
            s.uc = std::max(param, 0);
            return;
        }
        if (word == "u") {
            UnicodeCharacter(param);
            return;
        }

        switch (s.dest) {
            case Destination::FontTable:
                FontTableWord(word, param);
                return;
            case Destination::ColorTable:
                ColorTableWord(word, param);
                return;
            case Destination::Text:
                TextWord(word, hasParam, param);
                return;
            default:
                return;
        }
    }

    void FontTableWord(std::string_view word, int param) {
        if (word == "f") {
            auto found = std::find_if(fonts_.begin(), fonts_.end(),
                                      [&](const FontEntry& f) { return f.number == param; });
            if (found != fonts_.end()) {
                *found = FontEntry{};
                found->number = param;
                font_ = static_cast<int>(found - fonts_.begin());
            } else if (fonts_.size() < kRtfMaxFonts) {
                fonts_.emplace_back().number = param;
                font_ = static_cast<int>(fonts_.size()) - 1;
            } else {
                font_ = -1;
            }
            fontCacheValid_ = false;
        } else if (word == "fcharset" && font_ >= 0) {
            fonts_[font_].charset = std::clamp(param, 0, 255);
            fontCacheValid_ = false;
        }
    }

    void ColorTableWord(std::string_view word, int param) {
        int component = std::clamp(param, 0, 255);
        if (word == "red") {
            red_ = component;
        } else if (word == "green") {
            green_ = component;
        } else if (word == "blue") {
            blue_ = component;
        } else {
            return;
        }
        colorSet_ = true;
    }

    void ResetColor() {
        red_ = green_ = blue_ = 0;
        colorSet_ = false;
    }

    void TextWord(std::string_view word, bool hasParam, int param) {
        GroupState& s = State();
        static constexpr struct {
            std::string_view word;
            char16_t c;
        } kSymbols[] = {
            {"tab", u'\t'},        {"line", 0x2028},    {"emdash", 0x2014},  {"endash", 0x2013},
            {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},  {"ldblquote", 0x201C},
            {"rdblquote", 0x201D}, {"emspace", 0x2003}, {"enspace", 0x2002}, {"qmspace", 0x2005},
        };
        for (const auto& symbol : kSymbols) {
            if (word == symbol.word) {
                Char(symbol.c);
                return;
            }
        }
        if (word == "par") {
            EndParagraph();
        } else if (word == "pard") {
            s.align = RtfAlignment::Left;
        } else if (word == "plain") {
            s.bold = false;
            s.color = 0;
            s.halfPoints = 24;
            s.font = -1;
        } else if (word == "b") {
            s.bold = !hasParam || param != 0;
        } else if (word == "cf") {
            s.color = std::max(param, 0);
        } else if (word == "fs") {
            if (!hasParam) {
                s.halfPoints = 24;
            } else if (param >= 1 && param <= 32767) {
                s.halfPoints = param;
            }
        } else if (word == "f") {
            s.font = std::max(param, 0);
        } else if (word == "ql") {
            s.align = RtfAlignment::Left;
        } else if (word == "qc") {
            s.align = RtfAlignment::Center;
        } else if (word == "qr") {
            s.align = RtfAlignment::Right;
        } else if (word == "qj") {
            s.align = RtfAlignment::Justify;
        }
    }

    void UnicodeCharacter(int value) {
        // A signed 16-bit number: negative values stand for the upper half of the range.
        if (value >= -32768 && value < 0) {
            Char(static_cast<char16_t>(value + 65536));
        } else if (value >= 0 && value <= 0xFFFF) {
            Char(static_cast<char16_t>(value));
        } else {
            Char(kReplacement);
        }
        fallbackLeft_ = State().uc;
    }

    void Byte(unsigned char b) {
        switch (State().dest) {
            case Destination::Text:
                Char(DecodeRtfByte(b, CurrentCodePage()));
                return;
            case Destination::FontTable:
                if (font_ < 0 || fonts_[font_].nameClosed) return;
                if (b == ';') {
                    fonts_[font_].nameClosed = true;
                } else if (fonts_[font_].name.size() < kMaxFontNameBytes) {
                    fonts_[font_].name += static_cast<char>(b);
                }
                return;
            case Destination::FontAlt:
                if (font_ >= 0 && b != ';' && fonts_[font_].altName.size() < kMaxFontNameBytes) {
                    fonts_[font_].altName += static_cast<char>(b);
                }
                return;
            case Destination::ColorTable:
                if (b != ';') return;
                if (colors_.size() < kRtfMaxColors) {
                    colors_.push_back(colorSet_ ? std::optional<std::uint32_t>(
                                                      static_cast<std::uint32_t>(red_) << 16 |
                                                      static_cast<std::uint32_t>(green_) << 8 |
                                                      static_cast<std::uint32_t>(blue_))
                                                : std::nullopt);
                }
                ResetColor();
                return;
            case Destination::Skip:
                return;
        }
    }

    void Char(char16_t c) {
        if (State().dest != Destination::Text || c == 0) return;
        RawFormat format = CurrentFormat();
        if (paragraph_.runs.empty() || !(paragraph_.runs.back().format == format)) {
            paragraph_.runs.push_back(RawRun{{}, format});
        }
        paragraph_.runs.back().text += c;
    }

    void EndParagraph() {
        paragraph_.align = State().align;
        paragraph_.mark = CurrentFormat();
        paragraphs_.push_back(std::move(paragraph_));
        paragraph_ = RawParagraph{};
    }

    RawFormat CurrentFormat() {
        const GroupState& s = State();
        return RawFormat{s.bold, s.color, s.halfPoints, s.font < 0 ? defaultFont_ : s.font};
    }

    int CurrentCodePage() {
        int number = CurrentFormat().font;
        if (!fontCacheValid_ || cachedFontNumber_ != number) {
            const FontEntry* f = FindFont(number);
            cachedCodePage_ = CodePageOfCharset(f ? f->charset : 1, codePage_);
            cachedFontNumber_ = number;
            fontCacheValid_ = true;
        }
        return cachedCodePage_;
    }

    const FontEntry* FindFont(int number) const {
        for (const FontEntry& f : fonts_) {
            if (f.number == number) return &f;
        }
        return nullptr;
    }

    RtfDocument Finish() {
        RtfDocument doc;
        doc.codePage = codePage_;
        doc.defaultFont = defaultFont_;
        doc.colors = colors_;
        for (const FontEntry& f : fonts_) {
            int cp = CodePageOfCharset(f.charset, codePage_);
            doc.fonts.push_back(
                RtfFont{f.number, DecodeBytes(f.name, cp), DecodeBytes(f.altName, cp), f.charset});
        }
        auto resolve = [&](const RawFormat& raw) {
            RtfFormat format;
            format.bold = raw.bold;
            format.halfPoints = raw.halfPoints;
            if (raw.color >= 0 && static_cast<std::size_t>(raw.color) < colors_.size()) {
                format.color = colors_[raw.color];
            }
            for (const RtfFont& f : doc.fonts) {
                if (f.number == raw.font) {
                    format.font = f.name;
                    break;
                }
            }
            return format;
        };
        for (RawParagraph& raw : paragraphs_) {
            RtfParagraph p;
            p.align = raw.align;
            p.mark = resolve(raw.mark);
            for (RawRun& run : raw.runs) {
                ReplaceLoneSurrogates(run.text);
                RtfFormat format = resolve(run.format);
                // Two raw formats can resolve alike (colour indices of one colour, say).
                if (!p.runs.empty() && p.runs.back().format == format) {
                    p.runs.back().text += run.text;
                } else {
                    p.runs.push_back(RtfRun{std::move(run.text), std::move(format)});
                }
            }
            doc.paragraphs.push_back(std::move(p));
        }
        return doc;
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    bool done_ = false;
    bool opened_ = false;
    bool star_ = false;
    int tooDeep_ = 0;       // groups open past the cap
    int fallbackLeft_ = 0;  // characters still to drop after a \u
    std::vector<GroupState> stack_;

    int codePage_ = 1252;
    int defaultFont_ = 0;
    std::vector<FontEntry> fonts_;
    int font_ = -1;  // the font table entry being read
    bool fontCacheValid_ = false;
    int cachedFontNumber_ = 0;
    int cachedCodePage_ = 1252;
    std::vector<std::optional<std::uint32_t>> colors_;
    int red_ = 0, green_ = 0, blue_ = 0;
    bool colorSet_ = false;

    std::vector<RawParagraph> paragraphs_;
    RawParagraph paragraph_;
};

}  // namespace

char16_t DecodeRtfByte(unsigned char byte, int codePage) {
    if (byte < 0x80) return byte;
    if (codePage == 1251) {
        return byte >= 0xC0 ? static_cast<char16_t>(0x0410 + (byte - 0xC0))
                            : kCp1251High[byte - 0x80];
    }
    return byte < 0xA0 ? kCp1252C1[byte - 0x80] : static_cast<char16_t>(byte);
}

RtfDocument ReadRtf(std::string_view bytes) {
    return Reader(bytes).Read();
}

std::u16string PlainText(const RtfParagraph& paragraph) {
    std::u16string text;
    for (const RtfRun& run : paragraph.runs) text += run.text;
    return text;
}

}  // namespace tarvalis

/*
 * Turns the UTF-16 text of a registry export into a hive of keys and values in memory, and back
 * into bytes. Reading goes from bytes to code units to lines, then through a parser that gives up
 * on the whole text at the first line it cannot account for, so a caller gets a complete hive or
 * none. Writing picks for each value the form that the reader turns back into the same type and
 * bytes. Both directions share one rule for names that fit on a line, and keys are told apart by
 * their upper-cased components, so letter case never makes a second key.
 */
#include "platform/linux/registry_file_format.h"

#include "platform/registry_api.h"
#include "text/text.h"

namespace tarvalis {

namespace regfile {

namespace {

// Must be the whole first line: Parse compares it exactly, so trailing blanks or another letter
// case there refuse the text.
constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";
constexpr char16_t kByteOrderMark = 0xFEFF;
// Regedit wraps hex data so that no line passes 80 characters.
constexpr std::size_t kHexLineLimit = 77;

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}
bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Whether every surrogate is paired, so that the text is UTF-16 that other tools can read.
bool IsWellFormed(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i])) {
            if (i + 1 >= text.size() || !IsLowSurrogate(text[i + 1])) return false;
            // Steps over the low half just checked; otherwise the next round would take it for an
            // unpaired one.
            ++i;
        } else if (IsLowSurrogate(text[i])) {
            return false;
        }
    }
    return true;
}

// A name that fits on one line of the file and reads back the same.
bool IsWritableName(std::u16string_view name) {
    for (char16_t c : name)
        if (c == 0 || c == u'\r' || c == u'\n') return false;
    return IsWellFormed(name);
}

bool StartsWithIgnoreCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

std::u16string_view TrimBlanks(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool OnlyBlanks(std::u16string_view text) {
    return TrimBlanks(text).empty();
}

// CR, LF and CR LF each end one line. The lines are views into text, which must outlive them. Text
// that ends with a break gives no extra empty line, so "a\r\nb" yields a and b with lastTerminated
// false, while "a\r\n" yields a alone with it true.
std::vector<std::u16string_view> SplitLines(std::u16string_view text, bool& lastTerminated) {
    std::vector<std::u16string_view> lines;
    std::size_t start = 0;
    lastTerminated = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n') continue;
        lines.push_back(text.substr(start, i - start));
        // Taken as two breaks, CR LF would put an empty line after each real one, and a wrapped
        // hex list would find that instead of its next bytes and fail.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
        lastTerminated = false;
    }
    return lines;
}

// Holds views only, so the text behind the lines and the root name must outlive it. The line index
// is shared: ParseHexBytes moves it over the lines a wrapped value takes up, and the loop in Parse
// goes on after them.
class Parser {
  public:
    Parser(std::vector<std::u16string_view> lines, std::u16string_view rootName)
        : lines_(std::move(lines)), rootName_(rootName) {}

    std::optional<Hive> Parse() {
        Hive hive;
        hive.rootName = std::u16string(rootName_);
        // The root is added before any line is read, so a hive with no key lines still has it.
        AddKey(hive, {});
        if (lines_.empty() || lines_[0] != kHeader) return std::nullopt;
        // The key that value lines go to. It is set anew by each key line, and keys are added only
        // there, so it is never used across an insertion. A value line before the first key line
        // fails.
        Key* current = nullptr;
        for (index_ = 1; index_ < lines_.size(); ++index_) {
            const std::u16string_view line = TrimBlanks(lines_[index_]);
            // Comments and empty lines are skipped here only; inside a wrapped hex list a line
            // starting with a semicolon fails the parse.
            if (line.empty() || line.front() == u';') continue;
            if (line.front() == u'[') {
                current = ParseKeyLine(hive, line);
                if (current == nullptr) return std::nullopt;
            } else if (line.front() == u'"' || line.front() == u'@') {
                if (current == nullptr || !ParseValueLine(*current)) return std::nullopt;
            } else {
                return std::nullopt;
            }
        }
        return hive;
    }

  private:
    Key* ParseKeyLine(Hive& hive, std::u16string_view line) {
        // Only the last character has to be the closing bracket, so a key name may itself hold
        // brackets.
        if (line.size() < 2 || line.back() != u']') return nullptr;
        const std::u16string_view path = line.substr(1, line.size() - 2);
        const std::size_t slash = path.find(u'\\');
        // A deletion ("[-HKEY_...]") names its root with the sign in front and fails here.
        if (!EqualsIgnoreCase(path.substr(0, slash), rootName_)) return nullptr;
        const std::u16string_view sub =
            slash == std::u16string_view::npos ? std::u16string_view{} : path.substr(slash + 1);
        // "[ROOT\]" is refused here, because SplitKeyPath takes an empty path as the root and
        // would let it through.
        if (slash != std::u16string_view::npos && sub.empty()) return nullptr;
        const auto components = SplitKeyPath(sub);
        if (!components) return nullptr;
        // A key named twice yields the same entry, so the values of its later section are merged
        // into the earlier one.
        return &AddKey(hive, *components);
    }

    // A quoted text from line[pos] (the opening quote); pos ends after the closing quote.
    static std::optional<std::u16string> ParseQuoted(std::u16string_view line, std::size_t& pos) {
        std::u16string text;
        for (++pos; pos < line.size(); ++pos) {
            const char16_t c = line[pos];
            if (c == u'"') {
                ++pos;
                return text;
            }
            if (c != u'\\') {
                text.push_back(c);
                continue;
            }
            // A backslash as the last character escapes nothing, so the text is refused.
            if (++pos >= line.size()) return std::nullopt;
            switch (line[pos]) {
                case u'\\':
                case u'"':
                    text.push_back(line[pos]);
                    break;
                // Wine's regedit writes line breaks in strings this way.
                case u'n':
                    text.push_back(u'\n');
                    break;
                case u'r':
                    text.push_back(u'\r');
                    break;
                case u'0':
                    text.push_back(0);
                    break;
                // An unknown escape fails the whole parse instead of being kept as it stands,
                // since its bytes would be a guess.
                default:
                    return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Reads name, equals sign and data, and stores the value only once all of it has parsed. On
    // false the whole parse ends.
    bool ParseValueLine(Key& key) {
        std::u16string_view line = TrimBlanks(lines_[index_]);
        std::size_t pos = 0;
        std::u16string name;
        if (line[0] == u'@') {
            pos = 1;
        } else {
            // Escapes are decoded before the name is checked, so a name spelled with \n, \r or \0
            // is refused although string data may hold them.
            auto quoted = ParseQuoted(line, pos);
            // "" names the default value as "@" does.
            if (!quoted || !IsWritableName(*quoted)) return false;
            name = std::move(*quoted);
        }
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        if (pos >= line.size() || line[pos] != u'=') return false;
        ++pos;
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        // A tail of line that starts at pos, so an offset within data needs pos added to become
        // one within line, as the hex case does below.
        const std::u16string_view data = line.substr(pos);

        std::vector<std::uint8_t> bytes;
        std::uint32_t type = kRegSz;
        if (!data.empty() && data.front() == u'"') {
            std::size_t end = 0;
            const auto text = ParseQuoted(data, end);
            if (!text || !OnlyBlanks(data.substr(end))) return false;
            // Low byte first, then the terminator that the quoted form leaves out: "A" becomes 41
            // 00 00 00.
            for (char16_t c : *text) {
                bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
                bytes.push_back(static_cast<std::uint8_t>(c >> 8));
            }
            bytes.push_back(0);
            bytes.push_back(0);
        } else if (StartsWithIgnoreCase(data, u"dword:")) {
            const auto number = ParseHexNumber(data.substr(6));
            if (!number) return false;
            type = kRegDword;
            // Stored low byte first: dword:0000000a becomes 0a 00 00 00.
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<std::uint8_t>(*number >> shift));
        } else if (StartsWithIgnoreCase(data, u"hex")) {
            // Just past "hex". For "hex(2):" the parenthesis is at 3 and closes at 5, the type is
            // read from the digit between them, and the colon is expected at 6. The type is in
            // hex, so "hex(b)" is type 11.
            std::size_t at = 3;
            type = kRegBinary;
            if (at < data.size() && data[at] == u'(') {
                const std::size_t close = data.find(u')', at);
                if (close == std::u16string_view::npos) return false;
                const auto number = ParseHexNumber(data.substr(at + 1, close - at - 1));
                if (!number) return false;
                type = *number;
                at = close + 1;
            }
            if (at >= data.size() || data[at] != u':') return false;
            // Takes the whole line and not data, because the list may run on to further lines.
            if (!ParseHexBytes(line, pos + at + 1, bytes)) return false;
        } else {
            return false;
        }
        PutValue(key, name, type, bytes);
        return true;
    }

    // One to eight hex digits and nothing else but trailing blanks.
    static std::optional<std::uint32_t> ParseHexNumber(std::u16string_view text) {
        const std::u16string_view digits = text.substr(0, text.find_first_of(u" \t"));
        // A leading blank leaves digits empty and is refused. The limit of eight digits keeps the
        // value within 32 bits, so the sum below cannot overflow.
        if (digits.empty() || digits.size() > 8 || !OnlyBlanks(text.substr(digits.size())))
            return std::nullopt;
        std::uint32_t value = 0;
        for (char16_t c : digits) {
            const int digit = HexDigitValue(c);
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return value;
    }

    // Comma-separated pairs of hex digits; a backslash where a byte may stand carries the list
    // on to the next line, as regedit wraps long data.
    bool ParseHexBytes(std::u16string_view line, std::size_t pos,
                       std::vector<std::uint8_t>& bytes) {
        // Two flags, since a byte may stand both at the start and after a comma, but the list may
        // end only in the first case: "hex:" is an empty value, while "hex:01," is one cut short.
        bool expectByte = true;
        bool afterComma = false;
        for (;;) {
            while (pos < line.size() && IsBlank(line[pos])) ++pos;
            if (pos >= line.size()) return !afterComma;
            const char16_t c = line[pos];
            if (c == u'\\') {
                // Wrapping is allowed only where a byte is due: "01,\" carries on, "01\" fails.
                // The flags are kept across the break, so a comma still needs its byte on the next
                // line.
                if (!expectByte || !OnlyBlanks(line.substr(pos + 1))) return false;
                if (++index_ >= lines_.size()) return false;
                line = lines_[index_];
                pos = 0;
                continue;
            }
            if (!expectByte) {
                if (c != u',') return false;
                expectByte = afterComma = true;
                ++pos;
                continue;
            }
            // A byte takes exactly two digits; a single one at the end of the line is refused.
            if (pos + 1 >= line.size()) return false;
            const int high = HexDigitValue(line[pos]);
            const int low = HexDigitValue(line[pos + 1]);
            if (high < 0 || low < 0) return false;
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
            pos += 2;
            expectByte = afterComma = false;
        }
    }

    std::vector<std::u16string_view> lines_;
    std::u16string_view rootName_;
    std::size_t index_ = 0;
};

// Undone by ParseQuoted. Line breaks and zeros are not escaped, so the text must already have
// passed IsWritableName.
void AppendEscaped(std::u16string& out, std::u16string_view text) {
    for (char16_t c : text) {
        if (c == u'\\' || c == u'"') out.push_back(u'\\');
        out.push_back(c);
    }
}

// The text of a REG_SZ that is exactly UTF-16 characters and one terminator, when it can be
// written between quotes and read back to the same bytes.
std::optional<std::u16string> PlainString(const std::vector<std::uint8_t>& data) {
    if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
    std::u16string text;
    // Stops before the last two bytes, which must be the terminator: 41 00 00 00 gives "A", and 00
    // 00 alone gives an empty text.
    for (std::size_t i = 0; i + 2 < data.size(); i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    if (data[data.size() - 2] != 0 || data[data.size() - 1] != 0) return std::nullopt;
    // Also catches a zero inside the text, so such data is written as hex.
    if (!IsWritableName(text)) return std::nullopt;
    return text;
}

// A string or number whose bytes don't fit the short form falls through to hex with its type, so
// that odd sizes and missing terminators survive a round trip.
void AppendValue(std::u16string& out, const Value& value) {
    const std::size_t lineStart = out.size();
    if (value.name.empty()) {
        out += u"@";
    } else {
        out += u'"';
        AppendEscaped(out, value.name);
        out += u'"';
    }
    out += u'=';
    if (value.type == kRegSz) {
        if (const auto text = PlainString(value.data)) {
            out += u'"';
            AppendEscaped(out, *text);
            out += u"\"\r\n";
            return;
        }
    }
    if (value.type == kRegDword && value.data.size() == 4) {
        // The top byte is widened to unsigned first, as shifting 0x80 or more by 24 would not fit
        // a signed int.
        const std::uint32_t number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                     (static_cast<std::uint32_t>(value.data[3]) << 24);
        out += u"dword:";
        out += FormatHex(number, 8, HexCase::Lower);
        out += u"\r\n";
        return;
    }
    if (value.type == kRegBinary) {
        out += u"hex:";
    } else {
        out += u"hex(";
        out += FormatHex(value.type, 1, HexCase::Lower);
        out += u"):";
    }
    std::size_t lineLength = out.size() - lineStart;
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        out += FormatHex(value.data[i], 2, HexCase::Lower);
        lineLength += 2;
        // No comma follows the last byte, as the parser refuses a list that ends in one.
        if (i + 1 == value.data.size()) break;
        out += u',';
        ++lineLength;
        // Checked after each comma. At 76 another byte and comma make 79, and the backslash makes
        // 80. A continuation line starts at 2 and gains 3 a byte, so it wraps after 25 bytes, at
        // 77. A long name can push the first line past the limit, which then wraps after its first
        // byte.
        if (lineLength >= kHexLineLimit) {
            out += u"\\\r\n  ";
            lineLength = 2;
        }
    }
    out += u"\r\n";
}

}  // namespace

// An empty path is the root and gives an empty list, not a failure. A leading, trailing or doubled
// backslash leaves an empty part and fails.
std::optional<std::vector<std::u16string>> SplitKeyPath(std::u16string_view path) {
    std::vector<std::u16string> components;
    if (path.empty()) return components;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find(u'\\', start);
        // Without a further backslash the count is huge, and substr cuts it to the rest of the
        // path.
        const std::u16string_view part = path.substr(start, slash - start);
        if (part.empty() || !IsWritableName(part)) return std::nullopt;
        components.emplace_back(part);
        if (slash == std::u16string_view::npos) return components;
        start = slash + 1;
    }
}

// Must upper-case each component just as AddKey does, or lookups by this id would miss the keys
// stored there.
KeyId MakeKeyId(const std::vector<std::u16string>& components) {
    KeyId id;
    id.reserve(components.size());
    for (const auto& part : components) id.push_back(ToUpper(part));
    return id;
}

// Walks down from the root and creates each missing ancestor, so a key never stands without its
// parents. For Software and App it visits the empty id, then SOFTWARE, then SOFTWARE with APP, and
// returns the last. Existing keys keep their values. Components are not checked here.
Key& AddKey(Hive& hive, const std::vector<std::u16string>& components) {
    KeyId id;
    std::u16string path;
    Key* key = nullptr;
    for (std::size_t depth = 0;; ++depth) {
        auto [it, added] = hive.keys.try_emplace(id);
        if (added) it->second.path = path;
        key = &it->second;
        if (depth == components.size()) return *key;
        // A key keeps the letter case it was first created with; its children follow it.
        path = key->path.empty() ? components[depth] : key->path + u'\\' + components[depth];
        id.push_back(ToUpper(components[depth]));
    }
}

const Value* FindValue(const Key& key, std::u16string_view name) {
    for (const auto& value : key.values)
        if (EqualsIgnoreCase(value.name, name)) return &value;
    return nullptr;
}

// Keeps names unique without regard to letter case. An existing value keeps its place and the
// spelling of its name; only type and data are replaced.
void PutValue(Key& key, std::u16string_view name, std::uint32_t type,
              std::span<const std::uint8_t> data) {
    for (auto& value : key.values) {
        if (!EqualsIgnoreCase(value.name, name)) continue;
        value.type = type;
        value.data.assign(data.begin(), data.end());
        return;
    }
    key.values.push_back(Value{std::u16string(name), type, {data.begin(), data.end()}});
}

// Lets callers check a value name before storing it, as neither PutValue nor SerializeHive does;
// SplitKeyPath checks key names itself.
bool IsWritableValueName(std::u16string_view name) {
    return IsWritableName(name);
}

std::optional<Hive> ParseHive(std::span<const std::uint8_t> bytes, std::u16string_view rootName) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    // The lines given to the parser are views into text, which lives until Parse returns; the hive
    // holds its own copies.
    std::u16string_view view = text;
    // Regedit writes the byte-order mark; files saved by other editors may lack it.
    if (!view.empty() && view.front() == kByteOrderMark) view.remove_prefix(1);
    // A raw zero is refused anywhere in the text; within a string it can only be spelled as the
    // escape \0.
    if (view.find(char16_t{0}) != std::u16string_view::npos || !IsWellFormed(view))
        return std::nullopt;
    bool lastTerminated = true;
    auto lines = SplitLines(view, lastTerminated);
    // Every export ends with a line break; a last line without one was cut short.
    if (!lastTerminated) return std::nullopt;
    return Parser(std::move(lines), rootName).Parse();
}

std::vector<std::uint8_t> SerializeHive(const Hive& hive) {
    std::u16string text;
    text += kByteOrderMark;
    text += kHeader;
    text += u"\r\n\r\n";
    // Keys without values still get their line, so that empty keys are there again when the text
    // is read back.
    for (const auto& [id, key] : hive.keys) {
        // The root itself is always there; it gets a line only when it holds values.
        if (id.empty() && key.values.empty()) continue;
        text += u'[';
        text += hive.rootName;
        if (!key.path.empty()) {
            text += u'\\';
            text += key.path;
        }
        text += u"]\r\n";
        for (const auto& value : key.values) AppendValue(text, value);
        text += u"\r\n";
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    // Low byte first, as ParseHive reads it, so the byte-order mark comes out as FF FE.
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

}  // namespace regfile

}  // namespace tarvalis

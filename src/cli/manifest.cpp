#include "cli/manifest.h"

#include <array>
#include <limits>

#include "text/text.h"

namespace tarvalis {

namespace {

bool IsSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Tabs and line breaks would split the line; a lone surrogate (a byte that is not UTF-8 in a
// Linux name) has no UTF-8 form. Each becomes %XX or %uXXXX, and % itself %25.
std::u16string Escape(std::u16string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
                          text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (pair) {
            out += c;
            out += text[++i];
        } else if (IsSurrogate(c)) {
            out += u"%u";
            out += FormatHex(c, 4, HexCase::Upper);
        } else if (c == u'%' || c < 0x20) {
            out += u'%';
            out += FormatHex(c, 2, HexCase::Upper);
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::u16string> Unescape(std::u16string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            out += text[i];
            continue;
        }
        const bool wide = i + 1 < text.size() && text[i + 1] == u'u';
        const std::size_t digits = wide ? 4 : 2;
        const std::size_t start = i + (wide ? 2 : 1);
        if (start + digits > text.size()) return std::nullopt;
        unsigned value = 0;
        for (std::size_t k = 0; k < digits; ++k) {
            const int v = HexDigitValue(text[start + k]);
            if (v < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(v);
        }
        out += static_cast<char16_t>(value);
        i = start + digits - 1;
    }
    return out;
}

std::vector<std::u16string_view> SplitTabs(std::u16string_view line) {
    std::vector<std::u16string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find(u'\t', start);
        fields.push_back(line.substr(start, tab == std::u16string_view::npos ? tab : tab - start));
        if (tab == std::u16string_view::npos) return fields;
        start = tab + 1;
    }
}

// Sizes are unsigned 64-bit numbers, the largest a file system reports included.
std::optional<std::uint64_t> ParseNumber(std::u16string_view text) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - u'0');
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Times before 1970 are negative.
std::optional<std::int64_t> ParseTime(std::u16string_view text) {
    const bool negative = !text.empty() && text.front() == u'-';
    auto magnitude = ParseNumber(negative ? text.substr(1) : text);
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!magnitude || *magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
    // Unsigned negation, so that the most negative time does not overflow.
    return negative ? static_cast<std::int64_t>(0 - *magnitude)
                    : static_cast<std::int64_t>(*magnitude);
}

std::u16string FormatOctal(std::uint32_t value) {
    std::u16string text;
    do {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + (value & 7)));
        value >>= 3;
    } while (value != 0);
    return text;
}

std::optional<std::uint32_t> ParseOctal(std::u16string_view text) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    std::uint32_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'7') return std::nullopt;
        value = value * 8 + static_cast<std::uint32_t>(c - u'0');
    }
    return value;
}

// A name that climbs out of the drive or names its root is no quarantined item.
bool IsDrivePath(std::u16string_view path) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find(u'\\', start);
        const std::u16string_view part = path.substr(
            start, slash == std::u16string_view::npos ? std::u16string_view::npos : slash - start);
        if (part.empty() || part == u"." || part == u"..") return false;
        if (slash == std::u16string_view::npos) return true;
        start = slash + 1;
    }
}

// Reads a file of the quarantine line by line; nothing when it cannot be opened.
std::optional<std::vector<std::u16string>> ReadLines(HostFolder& folder, std::u16string_view name) {
    auto reader = folder.Open(name);
    if (!reader) return std::nullopt;
    std::string bytes;
    std::array<std::uint8_t, 65536> buffer{};
    for (;;) {
        const long long n = reader->Read(buffer);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
    }
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(Utf8ToUtf16(std::string_view(bytes).substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::u16string DataPath(std::u16string_view relative) {
    return std::u16string(kDataFolder) + u"\\" + std::u16string(relative);
}

std::u16string ManifestLine(const QuarantineItem& item) {
    std::u16string_view kind = item.kind == QuarantineItem::File     ? u"file"
                               : item.kind == QuarantineItem::Folder ? u"folder"
                                                                     : u"link";
    std::u16string line = std::u16string(kind) + u'\t' + Escape(item.path) + u'\t' +
                          FormatUnsigned(item.size) + u'\t' + item.sha256 + u'\t' +
                          FormatDecimal(item.attributes) + u'\t' + item.time;
    // Permissions, modification and creation times, a link's target: empty where unknown.
    line += u'\t';
    if (item.status && item.status->mode != 0) line += FormatOctal(item.status->mode);
    line += u'\t';
    if (item.status && item.status->modified != 0) line += FormatDecimal(item.status->modified);
    line += u'\t';
    if (item.status && item.status->created != 0) line += FormatDecimal(item.status->created);
    line += u'\t';
    if (item.status) line += Escape(item.status->linkTarget);
    return line;
}

std::optional<QuarantineItem> ParseManifestLine(std::u16string_view line) {
    const auto fields = SplitTabs(line);
    if (fields.size() != 6 && fields.size() != 10) return std::nullopt;
    QuarantineItem item;
    if (fields[0] == u"file")
        item.kind = QuarantineItem::File;
    else if (fields[0] == u"folder")
        item.kind = QuarantineItem::Folder;
    else if (fields[0] == u"link")
        item.kind = QuarantineItem::Link;
    else
        return std::nullopt;
    auto path = Unescape(fields[1]);
    auto size = ParseNumber(fields[2]);
    auto attributes = ParseNumber(fields[4]);
    if (!path || !IsDrivePath(*path) || !size || !attributes || *attributes > 0xFFFFFFFFu)
        return std::nullopt;
    item.path = *path;
    item.size = *size;
    item.sha256 = fields[3];
    item.attributes = static_cast<std::uint32_t>(*attributes);
    item.time = fields[5];
    if (fields.size() == 10) {
        EntryStatus status;
        auto mode = ParseOctal(fields[6]);
        auto modified = ParseTime(fields[7]);
        auto created = ParseTime(fields[8]);
        auto target = Unescape(fields[9]);
        if ((!fields[6].empty() && (!mode || *mode > 07777)) || (!fields[7].empty() && !modified) ||
            (!fields[8].empty() && !created) || !target)
            return std::nullopt;
        status.mode = mode.value_or(0);
        status.modified = modified.value_or(0);
        status.created = created.value_or(0);
        status.linkTarget = *target;
        status.isLink = item.kind == QuarantineItem::Link;
        item.status = status;
    }
    return item;
}

std::u16string OutcomeLine(const QuarantineOutcome& outcome) {
    return std::u16string(outcome.deleted ? u"deleted" : u"kept") + u'\t' + Escape(outcome.path);
}

std::optional<QuarantineOutcome> ParseOutcomeLine(std::u16string_view line) {
    const auto fields = SplitTabs(line);
    if (fields.size() != 2 || (fields[0] != u"deleted" && fields[0] != u"kept"))
        return std::nullopt;
    auto path = Unescape(fields[1]);
    if (!path || !IsDrivePath(*path)) return std::nullopt;
    return QuarantineOutcome{*path, fields[0] == u"deleted"};
}

std::u16string DriveLine(std::u16string_view drive, std::u16string_view serial,
                         std::u16string_view label) {
    return u"# drive\t" + std::u16string(drive) + u"\tserial\t" + std::u16string(serial) +
           u"\tlabel\t" + Escape(label);
}

std::optional<std::vector<std::u16string>> ReadManifestLines(HostFolder& folder) {
    return ReadLines(folder, kManifestName);
}

std::u16string ManifestSerial(HostFiles& host, std::u16string_view folder) {
    auto held = host.OpenFolder(folder, u"", false);
    if (!held) return {};
    auto lines = ReadLines(*held, kManifestName);
    if (!lines) return {};
    for (const auto& line : *lines) {
        const auto fields = SplitTabs(line);
        if (fields.size() >= 4 && fields[0] == u"# drive" && fields[2] == u"serial")
            return std::u16string(fields[3]);
    }
    return {};
}

}  // namespace tarvalis

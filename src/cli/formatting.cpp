/*
 * Turns volume serials, times and paths into text. The helpers hold no state and return new
 * strings. UserPath builds on the other path helpers: it cuts the drive off, swaps the separators
 * and puts the rest under the mount point.
 */
#include "cli/formatting.h"

#include <algorithm>

#include "text/text.h"

namespace tarvalis {

namespace {

std::u16string Pad(int value, int width) {
    std::u16string text = FormatDecimal(value);
    while (static_cast<int>(text.size()) < width) text.insert(text.begin(), u'0');
    return text;
}

}  // namespace

std::u16string SerialText(std::uint32_t serial) {
    // The high 16 bits come first: 0x1A2B3C4D splits into 0x1A2B and 0x3C4D.
    return FormatHex(serial >> 16, 4, HexCase::Upper) + u"-" +
           FormatHex(serial & 0xFFFF, 4, HexCase::Upper);
}

std::u16string IsoTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // floor rounds towards the past, so even a moment before 1970 leaves a time of day from 0 to
    // under 24 hours.
    const auto day = floor<days>(when);
    const year_month_day date{day};
    const hh_mm_ss time{floor<seconds>(when - day)};
    return Pad(static_cast<int>(date.year()), 4) + u"-" +
           Pad(static_cast<int>(static_cast<unsigned>(date.month())), 2) + u"-" +
           Pad(static_cast<int>(static_cast<unsigned>(date.day())), 2) + u"T" +
           Pad(static_cast<int>(time.hours().count()), 2) + u":" +
           Pad(static_cast<int>(time.minutes().count()), 2) + u":" +
           Pad(static_cast<int>(time.seconds().count()), 2) + u"Z";
}

std::u16string Join(std::initializer_list<std::u16string_view> pieces) {
    std::u16string text;
    for (auto piece : pieces) text.append(piece);
    return text;
}

std::u16string RelativePath(std::u16string_view drive, std::u16string_view path) {
    // substr throws past the end, so the start is capped: a path shorter than the drive gives an
    // empty result.
    std::u16string_view rest = path.substr(std::min(path.size(), drive.size()));
    while (!rest.empty() && rest.front() == u'\\') rest.remove_prefix(1);
    return std::u16string(rest);
}

std::u16string WithSeparator(std::u16string path, char16_t separator) {
    if (separator != u'\\') std::replace(path.begin(), path.end(), u'\\', separator);
    return path;
}

std::u16string UserPath(std::u16string_view drive, std::u16string_view path, char16_t separator,
                        std::u16string_view root) {
    if (separator == u'\\' || root.empty()) return std::u16string(path);
    std::u16string text(root);
    const std::u16string rest = WithSeparator(RelativePath(drive, path), separator);
    // The drive itself leaves rest empty and gives the bare root; a root of "/" gets no second
    // slash.
    if (!rest.empty() && (text.empty() || text.back() != separator)) text += separator;
    return text + rest;
}

}  // namespace tarvalis

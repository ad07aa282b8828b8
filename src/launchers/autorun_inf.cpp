// autorun.inf as Windows' AutoPlay reads it: an INI file whose [autorun] section names what
// runs when the stick is opened.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launchers/ansi_code_page.h"
#include "launchers/launchers.h"
#include "text/text.h"

namespace tarvalis {

namespace {

// autorun.inf is a few hundred bytes; callers read at most this much, and what lies past it is
// not looked at, so a stick cannot make the reader work on a huge file.
constexpr std::size_t kMaxAutorunBytes = 64 * 1024;

std::u16string Decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 2 &&
        ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        bool little = bytes[0] == 0xFF;
        std::u16string out;
        out.reserve(bytes.size() / 2);
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            unsigned lo = little ? bytes[i] : bytes[i + 1];
            unsigned hi = little ? bytes[i + 1] : bytes[i];
            out.push_back(static_cast<char16_t>(lo | (hi << 8)));
        }
        return out;
    }
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        std::string_view text(reinterpret_cast<const char*>(bytes.data() + 3), bytes.size() - 3);
        return Utf8ToUtf16(text);
    }
    return AnsiToUtf16(bytes);
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\0';
}

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// [autorun] and the per-processor [autorun.amd64], [autorun.ia64], ..., which 64-bit Windows
// reads before the plain one.
bool IsAutorunSection(std::u16string_view name) {
    constexpr std::u16string_view kAutorun = u"autorun";
    if (name.size() < kAutorun.size() ||
        !EqualsIgnoreCase(name.substr(0, kAutorun.size()), kAutorun))
        return false;
    return name.size() == kAutorun.size() || name[kAutorun.size()] == u'.';
}

// open, shellexecute, and shell\<verb>\command for any verb; shell\<verb> alone is the verb's
// menu text, and shell the default verb's name: neither is run.
bool IsCommandKey(std::u16string_view key) {
    if (EqualsIgnoreCase(key, u"open") || EqualsIgnoreCase(key, u"shellexecute")) return true;
    constexpr std::u16string_view kShell = u"shell\\";
    constexpr std::u16string_view kCommand = u"\\command";
    if (key.size() <= kShell.size() + kCommand.size()) return false;
    if (!EqualsIgnoreCase(key.substr(0, kShell.size()), kShell)) return false;
    if (!EqualsIgnoreCase(key.substr(key.size() - kCommand.size()), kCommand)) return false;
    std::u16string_view verb =
        key.substr(kShell.size(), key.size() - kShell.size() - kCommand.size());
    return !Trim(verb).empty() && verb.find(u'\\') == std::u16string_view::npos;
}

// A value wholly in one pair of quotes loses them, as the profile reader does; quotes that
// only wrap the program ("a b.exe" /x) belong to the command line and stay.
std::u16string_view Unquote(std::u16string_view value) {
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"' &&
        value.substr(1, value.size() - 2).find(u'"') == std::u16string_view::npos)
        return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

std::vector<std::u16string> ReadAutorunCommands(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMaxAutorunBytes) bytes = bytes.first(kMaxAutorunBytes);
    std::u16string text = Decode(bytes);
    std::vector<std::u16string> commands;
    bool inAutorun = false;
    std::u16string_view rest(text);
    while (!rest.empty()) {
        std::size_t end = rest.find_first_of(u"\r\n");
        std::u16string_view line = Trim(rest.substr(0, end));
        rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
        if (line.empty() || line.front() == u';') continue;
        if (line.front() == u'[') {
            std::size_t close = line.find(u']');
            inAutorun = close != std::u16string_view::npos &&
                        IsAutorunSection(Trim(line.substr(1, close - 1)));
            continue;
        }
        if (!inAutorun) continue;
        std::size_t equals = line.find(u'=');
        if (equals == std::u16string_view::npos) continue;
        if (!IsCommandKey(Trim(line.substr(0, equals)))) continue;
        std::u16string_view value = Unquote(Trim(line.substr(equals + 1)));
        if (!Trim(value).empty()) commands.emplace_back(Trim(value));
    }
    return commands;
}

}  // namespace tarvalis

#include "support/shortcut_fields.h"

#include <cstdio>

namespace tarvalis::test {

namespace {

// ASCII only, everything else as \u escapes: the checker compares code units.
std::string Json(std::u16string_view s) {
    std::string out = "\"";
    for (char16_t c : s) {
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

std::string ShortcutFieldsJson(const std::optional<Shortcut>& shortcut,
                               std::optional<std::u16string_view> file) {
    std::string text = "{";
    if (file) text += "\"file\": " + Json(*file) + ", ";
    if (!shortcut) return text + "\"shortcut\": false}\n";
    const Shortcut& s = *shortcut;
    return text + "\"shortcut\": true, \"target\": " + Json(s.target) +
           ", \"local_path\": " + Json(s.localPath) + ", \"id_list_path\": " + Json(s.idListPath) +
           ", \"relative_path\": " + Json(s.relativePath) +
           ", \"working_directory\": " + Json(s.workingDirectory) +
           ", \"arguments\": " + Json(s.arguments) +
           ", \"icon_location\": " + Json(s.iconLocation) +
           ", \"environment_target\": " + Json(s.environmentTarget) +
           ", \"description\": " + Json(s.description) + "}\n";
}

}  // namespace tarvalis::test

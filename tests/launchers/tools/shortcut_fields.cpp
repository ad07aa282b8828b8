// Prints what the shortcut reader takes from each .lnk named on the command line, as one JSON
// object per line, for the cross-check with libyal's liblnk (liblnk_agrees.py).

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "launchers/launchers.h"
#include "text/text.h"

namespace {

std::string Json(const std::u16string& s) {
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

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        std::optional<tarvalis::Shortcut> s = tarvalis::ReadShortcut(bytes);
        if (!s) {
            std::printf("{\"file\": %s, \"shortcut\": false}\n",
                        Json(tarvalis::Utf8ToUtf16(argv[i])).c_str());
            status = 1;
            continue;
        }
        std::printf(
            "{\"file\": %s, \"shortcut\": true, \"target\": %s, \"local_path\": %s, "
            "\"id_list_path\": %s, \"relative_path\": %s, \"working_directory\": %s, "
            "\"arguments\": %s, \"icon_location\": %s, \"environment_target\": %s, "
            "\"description\": %s}\n",
            Json(tarvalis::Utf8ToUtf16(argv[i])).c_str(), Json(s->target).c_str(),
            Json(s->localPath).c_str(), Json(s->idListPath).c_str(), Json(s->relativePath).c_str(),
            Json(s->workingDirectory).c_str(), Json(s->arguments).c_str(),
            Json(s->iconLocation).c_str(), Json(s->environmentTarget).c_str(),
            Json(s->description).c_str());
    }
    return status;
}

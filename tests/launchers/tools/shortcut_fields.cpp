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
#include "support/shortcut_fields.h"
#include "text/text.h"

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        const std::optional<tarvalis::Shortcut> s = tarvalis::ReadShortcut(bytes);
        if (!s) status = 1;
        std::fputs(tarvalis::test::ShortcutFieldsJson(s, tarvalis::Utf8ToUtf16(argv[i])).c_str(),
                   stdout);
    }
    return status;
}

#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "text/text.h"

// Lets GoogleTest print UTF-16 text readably in failure messages.
namespace std {
inline void PrintTo(const u16string& text, ostream* os) {
    *os << '"' << tarvalis::Utf16ToUtf8(text) << '"';
}
}  // namespace std

namespace tarvalis::test {
inline std::u16string U(std::string_view utf8) { return Utf8ToUtf16(utf8); }
inline std::string N(std::u16string_view text) { return Utf16ToUtf8(text); }
}  // namespace tarvalis::test

#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "text/text.h"

// UTF-16 text from the UTF-8 of a test's source, and back for messages.
namespace tarvalis::test {
inline std::u16string U(std::string_view utf8) {
    return Utf8ToUtf16(utf8);
}
inline std::string N(std::u16string_view text) {
    return Utf16ToUtf8(text);
}
}  // namespace tarvalis::test

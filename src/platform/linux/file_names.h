#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvalis {

// Linux names are bytes. Valid UTF-8 becomes UTF-16; every byte that is not part of valid
// UTF-8 becomes the lone surrogate U+DC00 + byte, and a backslash byte becomes U+DC5C, so that
// it can never split a path. EncodeFileName reverses the mapping; it fails for text that no
// listing gives (a lone surrogate other than these, "/", NUL) and for the escaped backslash,
// since a name holding a backslash has no path.
std::u16string DecodeFileName(std::string_view bytes);
std::optional<std::string> EncodeFileName(std::u16string_view name);

}  // namespace tarvalis

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "launchers/launchers.h"

namespace tarvalis::test {

// What the shortcut reader took from one .lnk, as one JSON object on one line: the fields that
// tests/launchers/tools/liblnk_agrees.py compares with libyal's liblnk. `file` leads the object
// when given; a file that is no shortcut has only "shortcut": false.
std::string ShortcutFieldsJson(const std::optional<Shortcut>& shortcut,
                               std::optional<std::u16string_view> file = std::nullopt);

}  // namespace tarvalis::test

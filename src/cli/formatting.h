#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarvalis {

// A volume serial as Windows shows it: "1A2B-3C4D".
std::u16string SerialText(std::uint32_t serial);

// The moment as ISO 8601 in UTC: "2024-05-01T12:00:00Z".
std::u16string IsoTime(std::chrono::system_clock::time_point when);

// Joins pieces by appending; GCC 12 warns falsely of overlap on "literal" + string.
std::u16string Join(std::initializer_list<std::u16string_view> pieces);

// A path of the cleaner's ("E:\\doc\\x") relative to its drive ("doc\\x").
std::u16string RelativePath(std::u16string_view drive, std::u16string_view path);

// A drive-relative path of the cleaner's ("Фото\\2024") with the system's own separator; the
// cleaner takes no name with a backslash on Linux, so every one is a separator.
std::u16string WithSeparator(std::u16string path, char16_t separator);

// A path of the cleaner's ("E:\\doc\\x") as the user knows it: on Linux under the drive's
// mount point `root`, with "/".
std::u16string UserPath(std::u16string_view drive, std::u16string_view path, char16_t separator,
                        std::u16string_view root);

}  // namespace tarvalis

#pragma once

#include <string>
#include <string_view>

// The core's UTF-16 text and Win32's wchar_t are the same code units on Windows; these are the
// only conversions, at this boundary.
namespace tarvalis::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide characters are UTF-16 units");

inline std::wstring Wide(std::u16string_view text) {
    return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

inline std::u16string Utf16(std::wstring_view text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

inline std::u16string Utf16(const wchar_t* text) {
    return text == nullptr ? std::u16string() : Utf16(std::wstring_view(text));
}

}  // namespace tarvalis::win32

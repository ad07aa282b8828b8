#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvalis {

// Lower-cases character by character, as the Windows case tables do for Latin, Greek and
// Cyrillic letters; other characters stay as they are.
char16_t ToLowerChar(char16_t c);
char16_t ToUpperChar(char16_t c);
std::u16string ToLower(std::u16string_view text);
std::u16string ToUpper(std::u16string_view text);
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);

// The decimal parse: leading spaces and tabs skipped, an optional sign, digits up to the first
// other character; no digits give 0. The number keeps its low 32 bits.
std::int32_t ParseDecimal(std::u16string_view text);
// Plain signed decimal text: no leading zeros, no separators, a minus sign only when negative.
std::u16string FormatDecimal(std::int64_t value);
// Two digits each, joined by colons ("09:05:07").
std::u16string FormatTimeOfDay(int hour, int minute, int second);

// Code unit by code unit as unsigned 16-bit values; a proper prefix sorts first.
bool SortsBefore(std::u16string_view a, std::u16string_view b);

// The text after the last "." of a name; empty when there is none.
std::u16string_view Extension(std::u16string_view name);

// Conversions at the platform boundary. Invalid input is replaced by U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace tarvalis

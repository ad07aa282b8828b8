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
// The same for an unsigned 64-bit value, the largest included.
std::u16string FormatUnsigned(std::uint64_t value);
// The hexadecimal digits of a value, with leading zeros up to minDigits.
enum class HexCase { Upper, Lower };
std::u16string FormatHex(std::uint32_t value, std::size_t minDigits, HexCase letters);
// Two digits each, joined by colons ("09:05:07").
std::u16string FormatTimeOfDay(int hour, int minute, int second);

// Code unit by code unit as unsigned 16-bit values; a proper prefix sorts first.
bool SortsBefore(std::u16string_view a, std::u16string_view b);

// The text after the last "." of a name; empty when there is none.
std::u16string_view Extension(std::u16string_view name);

// The value of a hexadecimal digit in either case; -1 for any other character.
constexpr int HexDigitValue(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    return -1;
}

// What a byte that is not part of valid UTF-8 becomes (a stray or cut-short sequence, an
// overlong form, a surrogate, a value past U+10FFFF): U+FFFD, or the lone surrogate
// U+DC00 + byte, which keeps the bytes of a name that is not UTF-8 apart from every other.
enum class InvalidUtf8 { Replace, KeepByte };

// Conversions at the platform boundary. Unpaired surrogates become U+FFFD in UTF-8.
std::u16string Utf8ToUtf16(std::string_view text, InvalidUtf8 invalid = InvalidUtf8::Replace);
std::string Utf16ToUtf8(std::u16string_view text);
// The UTF-8 form of one code point (no surrogate).
void AppendUtf8(std::string& out, char32_t codePoint);

// Text from a drive made safe for a terminal or a log line: control characters (C0, DEL, C1)
// become \xHH, lone surrogates, bidi controls and line separators \uHHHH, so that a name can
// neither drive the terminal nor split or reorder the line. Everything else is kept.
std::u16string EscapeForTerminal(std::u16string_view text);

}  // namespace tarvalis

#pragma once

// The one ANSI code page the readers decode a stranger's 8-bit text with.

#include <cstdint>
#include <span>
#include <string>

namespace tarvalis {

// Windows-1251. A shortcut's or an autorun.inf's 8-bit text is in the ANSI code page of the
// PC that wrote it, which the file does not record. The sticks this program cures come from
// Russian-language PCs, whose code page is 1251; the names a worm writes are ASCII, which
// every code page spells alike, so 1251 loses nothing there and gets the owner's Cyrillic
// names right where 1252 would turn them into Latin accents that match no file on the stick.
char16_t AnsiToUtf16(std::uint8_t byte);
std::u16string AnsiToUtf16(std::span<const std::uint8_t> bytes);

}  // namespace tarvalis

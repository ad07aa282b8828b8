#pragma once

// A small RTF reader for the Qt front end: it covers what the program's own documents use
// (groups, the font and colour tables, code-page and Unicode escapes, paragraphs, bold, colour,
// size, alignment) and reads anything else without failing. It is free of Qt so that it can be
// tested and fuzzed alone.
//
// Bad input gives what could be read up to the damage: the reader never throws, its memory grows
// with the input only, and group nesting deeper than kRtfMaxDepth is read past and dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvalis {

inline constexpr int kRtfMaxDepth = 256;
// Entries past these in a font or colour table are dropped.
inline constexpr std::size_t kRtfMaxFonts = 1024;
inline constexpr std::size_t kRtfMaxColors = 1024;

enum class RtfAlignment { Left, Center, Right, Justify };

struct RtfFormat {
    bool bold = false;
    // 0xRRGGBB; empty for the default text colour (\cf0 on an "auto" entry, or an index past the
    // colour table).
    std::optional<std::uint32_t> color;
    int halfPoints = 24;
    // Face name from the font table; empty when the font number is not in the table.
    std::u16string font;

    bool operator==(const RtfFormat&) const = default;
};

// Text of one format. \tab is U+0009, \line U+2028 (the line separator QTextDocument uses).
struct RtfRun {
    std::u16string text;
    RtfFormat format;

    bool operator==(const RtfRun&) const = default;
};

struct RtfParagraph {
    RtfAlignment align = RtfAlignment::Left;
    std::vector<RtfRun> runs;  // adjacent runs differ in format; none is empty
    // The format in force at the paragraph's end: it gives an empty line its height.
    RtfFormat mark;
};

struct RtfFont {
    int number = 0;
    std::u16string name;
    std::u16string altName;  // from {\*\falt ...}
    int charset = 1;         // \fcharset; 1 is "default", which means the document's code page
};

struct RtfDocument {
    std::vector<RtfParagraph> paragraphs;
    std::vector<RtfFont> fonts;
    // Colour table in order; an entry without components ("auto") is empty.
    std::vector<std::optional<std::uint32_t>> colors;
    int codePage = 1252;  // \ansicpg
    int defaultFont = 0;  // \deff
};

RtfDocument ReadRtf(std::string_view bytes);

// The paragraph's text with its formatting dropped.
std::u16string PlainText(const RtfParagraph& paragraph);

// Decodes one byte as the reader does for \'hh and raw 8-bit text: code page 1251, or 1252 for
// any other code page. Bytes a code page leaves undefined become U+FFFD.
char16_t DecodeRtfByte(unsigned char byte, int codePage);

}  // namespace tarvalis

#include "text/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "support/text_print.h"

namespace tarvalis {
namespace {

using test::N;

std::string Hex(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        if (!out.empty()) out += ' ';
        out += test::N(FormatHex(c, 4, HexCase::Upper));
    }
    return out;
}

TEST(TextCase, LettersOfEveryTableFoldBothWays) {
    struct Case {
        char16_t upper, lower;
    };
    static constexpr Case kCases[] = {
        {u'A', u'a'},     {u'Z', u'z'},     {0x00C0, 0x00E0},  // À
        {0x00DE, 0x00FE},                                      // Þ
        {0x0178, 0x00FF},                                      // Ÿ ÿ
        {0x0100, 0x0101}, {0x0141, 0x0142}, {0x017D, 0x017E},  // Ā Ł Ž
        {0x0386, 0x03AC}, {0x0388, 0x03AD}, {0x038C, 0x03CC},  // Ά Έ Ό
        {0x038F, 0x03CE}, {0x0391, 0x03B1}, {0x03A3, 0x03C3},  // Ώ Α Σ
        {0x03AB, 0x03CB},                                      // Ϋ
        {0x0401, 0x0451}, {0x040F, 0x045F}, {0x0410, 0x0430},  // Ё Џ А
        {0x042F, 0x044F}, {0x0462, 0x0463}, {0x048A, 0x048B},  // Я Ѣ Ҋ
        {0x04C0, 0x04CF}, {0x04C1, 0x04C2}, {0x04D0, 0x04D1},  // Ӏ Ӂ Ӑ
        {0x052E, 0x052F}, {0xFF21, 0xFF41}, {0xFF3A, 0xFF5A},  // Ԯ Ａ Ｚ
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(Hex(std::u16string(1, c.upper)));
        EXPECT_EQ(ToLowerChar(c.upper), c.lower);
        EXPECT_EQ(ToUpperChar(c.lower), c.upper);
        EXPECT_EQ(ToLowerChar(c.lower), c.lower);
        EXPECT_EQ(ToUpperChar(c.upper), c.upper);
    }
}

TEST(TextCase, WhatHasNoOtherCaseStays) {
    // The signs between the Latin-1 letters, ß and final sigma (no single upper case), the gap
    // in the Greek capitals, digits, CJK and surrogates.
    static constexpr char16_t kCases[] = {u'0',   u'@',   u'[',   0x00D7, 0x00F7, 0x00DF,
                                          0x03C2, 0x03A2, 0x0482, 0x4E2D, 0xD800, 0xDC00};
    for (char16_t c : kCases) {
        SCOPED_TRACE(Hex(std::u16string(1, c)));
        EXPECT_EQ(ToLowerChar(c), c);
        EXPECT_EQ(ToUpperChar(c), c);
    }
}

TEST(TextCase, WholeTextsCompareIgnoringCase) {
    struct Case {
        std::u16string_view a, b;
        bool equal;
    };
    static constexpr Case kCases[] = {
        {u"AUTORUN.INF", u"autorun.inf", true},
        {u"Ёлка.LNK", u"ёЛКА.lnk", true},
        {u"ΣΟΦΙΑ", u"σοφια", true},
        {u"ΣΟΦΙΑΣ", u"σοφιας", false},  // final sigma is a letter of its own
        {u"abc", u"abcd", false},
        {u"", u"", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(N(c.a) + " / " + N(c.b));
        EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal);
    }
    EXPECT_EQ(ToUpper(u"ёлка.lnk"), u"ЁЛКА.LNK");
    EXPECT_EQ(ToLower(u"Σοφία ΆΈ"), u"σοφία άέ");
}

TEST(ParseDecimal, SkipsBlanksTakesOneSignAndKeepsTheLow32Bits) {
    struct Case {
        std::u16string_view text;
        std::int32_t value;
    };
    static constexpr Case kCases[] = {
        {u"42", 42},
        {u"  \t-17x", -17},
        {u"+5", 5},
        {u"007", 7},
        {u" 1 2", 1},
        {u"", 0},
        {u"abc", 0},
        {u"-", 0},
        {u"--5", 0},
        {u"+-5", 0},
        {u"\n5", 0},  // only spaces and tabs are skipped
        {u"１", 0},   // fullwidth digits are no digits
        {u"2147483647", std::numeric_limits<std::int32_t>::max()},
        {u"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {u"2147483648", std::numeric_limits<std::int32_t>::min()},
        {u"4294967295", -1},
        {u"4294967296", 0},
        {u"4294967338", 42},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(N(c.text));
        EXPECT_EQ(ParseDecimal(c.text), c.value);
    }
}

TEST(FormatNumbers, DecimalHexAndTimeOfDay) {
    EXPECT_EQ(FormatDecimal(0), u"0");
    EXPECT_EQ(FormatDecimal(-1), u"-1");
    EXPECT_EQ(FormatDecimal(std::numeric_limits<std::int64_t>::max()), u"9223372036854775807");
    EXPECT_EQ(FormatDecimal(std::numeric_limits<std::int64_t>::min()), u"-9223372036854775808");
    EXPECT_EQ(FormatUnsigned(0), u"0");
    EXPECT_EQ(FormatUnsigned(std::numeric_limits<std::uint64_t>::max()), u"18446744073709551615");

    struct Case {
        std::uint32_t value;
        std::size_t minDigits;
        HexCase letters;
        std::u16string_view text;
    };
    static constexpr Case kCases[] = {
        {0, 0, HexCase::Upper, u"0"},           {0, 4, HexCase::Upper, u"0000"},
        {0xABC, 2, HexCase::Lower, u"abc"},     {0xABC, 2, HexCase::Upper, u"ABC"},
        {0x1F, 8, HexCase::Upper, u"0000001F"}, {0xFFFFFFFF, 2, HexCase::Upper, u"FFFFFFFF"},
        {0xDC80, 4, HexCase::Lower, u"dc80"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FormatHex(c.value, c.minDigits, c.letters), c.text);
    }
    EXPECT_EQ(FormatTimeOfDay(9, 5, 7), u"09:05:07");
    EXPECT_EQ(FormatTimeOfDay(23, 59, 0), u"23:59:00");
}

TEST(TextNames, ExtensionAndOrder) {
    EXPECT_EQ(Extension(u"a.b.LNK"), u"LNK");
    EXPECT_EQ(Extension(u".hidden"), u"hidden");
    EXPECT_EQ(Extension(u"dot."), u"");
    EXPECT_EQ(Extension(u"none"), u"");
    EXPECT_TRUE(SortsBefore(u"ab", u"abc"));
    EXPECT_FALSE(SortsBefore(u"abc", u"ab"));
    // By code unit: a surrogate (a character past U+FFFF) sorts before U+FFFD.
    EXPECT_TRUE(SortsBefore(u"\xD83D\xDE00", u"\xFFFD"));
}

TEST(Utf8ToUtf16, InvalidBytesAreReplacedOrKeptOneByOne) {
    struct Case {
        const char* name;
        std::string_view utf8;
        std::u16string_view replaced, kept;
    };
    static const Case kCases[] = {
        {"ascii", "abc", u"abc", u"abc"},
        {"two bytes", "\xD0\x90", u"А", u"А"},
        {"three bytes", "\xE2\x82\xAC", u"€", u"€"},
        {"four bytes", "\xF0\x9F\x98\x80", u"\xD83D\xDE00", u"\xD83D\xDE00"},
        {"highest", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", u"\xDBFF\xDFFF"},
        {"stray continuation", "a\x80z", u"a\xFFFDz", u"a\xDC80z"},
        {"0xFF", "\xFF", u"\xFFFD", u"\xDCFF"},
        {"overlong slash", "\xC0\xAF", u"\xFFFD\xFFFD", u"\xDCC0\xDCAF"},
        {"overlong three", "\xE0\x80\xAF", u"\xFFFD\xFFFD\xFFFD", u"\xDCE0\xDC80\xDCAF"},
        {"surrogate", "\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD", u"\xDCED\xDCA0\xDC80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD",
         u"\xDCF4\xDC90\xDC80\xDC80"},
        {"cut short", "\xE2\x82", u"\xFFFD\xFFFD", u"\xDCE2\xDC82"},
        {"cut short, then text", "\xD0z", u"\xFFFDz", u"\xDCD0z"},
        {"latin-1 name", "\xC9t\xE9.txt", u"\xFFFDt\xFFFD.txt", u"\xDCC9t\xDCE9.txt"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(Utf8ToUtf16(c.utf8)), Hex(c.replaced));
        EXPECT_EQ(Hex(Utf8ToUtf16(c.utf8, InvalidUtf8::KeepByte)), Hex(c.kept));
    }
}

TEST(Utf16ToUtf8, PairsJoinAndLoneSurrogatesBecomeTheReplacementCharacter) {
    struct Case {
        const char* name;
        std::u16string_view utf16;
        std::string_view utf8;
    };
    static const Case kCases[] = {
        {"mixed", u"Вирус.exe", "\xD0\x92\xD0\xB8\xD1\x80\xD1\x83\xD1\x81.exe"},
        {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"lone high", u"a\xD800z", "a\xEF\xBF\xBDz"},
        {"lone low", u"\xDC80", "\xEF\xBF\xBD"},
        {"high at the end", u"a\xDBFF", "a\xEF\xBF\xBD"},
        {"reversed pair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    }
    const std::u16string valid = u"Тарвалис Σ € \xD83D\xDE00 x";
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(valid)), valid);
}

TEST(AppendUtf8, EachLengthAtItsBounds) {
    struct Case {
        char32_t codePoint;
        std::string_view utf8;
    };
    static constexpr Case kCases[] = {
        {0x00, std::string_view("\0", 1)},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.codePoint));
        std::string out = "x";
        AppendUtf8(out, c.codePoint);
        EXPECT_EQ(out, "x" + std::string(c.utf8));
    }
}

TEST(EscapeForTerminal, ControlsSurrogatesAndBidiAreEscapedTheRestKept) {
    struct Case {
        const char* name;
        std::u16string_view text, shown;
    };
    static const Case kCases[] = {
        {"plain", u"Фото 2024.jpg", u"Фото 2024.jpg"},
        {"escape sequence", u"\x1B[31mred", u"\\x1b[31mred"},
        {"line break", u"a\nb\rc", u"a\\x0ab\\x0dc"},
        {"nul and tab", std::u16string_view(u"\0\t", 2), u"\\x00\\x09"},
        {"delete", u"\x7F", u"\\x7f"},
        {"C1 CSI",
         u"\x9B"
         u"2J",
         u"\\x9b2J"},
        {"no-break space kept",
         u"a\xA0"
         u"b",
         u"a\xA0"
         u"b"},
        {"pair kept", u"\xD83D\xDE00", u"\xD83D\xDE00"},
        {"lone high", u"\xD800x", u"\\ud800x"},
        {"byte kept as surrogate", u"\xDCFF", u"\\udcff"},
        {"right-to-left override",
         u"gpj.\x202E"
         u"exe",
         u"gpj.\\u202eexe"},
        {"isolate", u"\x2066x\x2069", u"\\u2066x\\u2069"},
        {"arabic letter mark", u"\x061C", u"\\u061c"},
        {"line separator",
         u"a\x2028"
         u"b\x2029",
         u"a\\u2028b\\u2029"},
        {"marks", u"\x200E\x200F", u"\\u200e\\u200f"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(N(EscapeForTerminal(c.text)), N(c.shown));
    }
}

}  // namespace
}  // namespace tarvalis

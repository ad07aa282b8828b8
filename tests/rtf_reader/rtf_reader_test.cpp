/*
 * Feeds RTF text written as string literals to ReadRtf and compares paragraphs, runs, tables and
 * header values with expected ones; DecodeRtfByte is tested on its own. Doc wraps a fragment in
 * the shared kHeader, so expectations built on it lean on that header's fonts, colours and code
 * page. Most cases sit in tables, and the loop under a table names the failing case through
 * SCOPED_TRACE. Describe prints a parsed document into failure messages, and ExpectWellShaped adds
 * checks that do not depend on the input.
 */
#include "rtf/rtf_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/text_print.h"

namespace tarvalis {
namespace {

using test::N;
using test::U;
using namespace std::string_literals;

// Arial (charset 0) is font 0 and the default; "Arial CYR" (charset 204) is font 1. Colour 1 is
// red, colour 2 blue.
const std::string kHeader =
    "{\\rtf1\\ansi\\ansicpg1251\\deff0"
    "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fswiss\\fcharset204 Arial CYR"
    "{\\*\\falt Arial};}}"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n";
// kHeader leaves the outermost group open and the brace added here closes it, so a body must
// balance its own braces. That brace also ends a control word standing last in the body.
std::string Doc(std::string_view body) {
    return kHeader + std::string(body) + "}";
}

// Packed as 0xRRGGBB, so \red255\green0\blue0 is 0xFF0000. Both values must stay in step with
// entries 1 and 2 of the colour table in kHeader.
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;

struct Run {
    // The defaults are the format that text has under kHeader before a control word changes it,
    // with 24 half-points being 12 pt. A case spells out only what differs. A document without a
    // font table needs its empty font name given.
    Run(std::u16string t, bool b = false, std::optional<std::uint32_t> c = {}, int hp = 24,
        std::u16string f = u"Arial")
        : text(std::move(t)), bold(b), color(c), halfPoints(hp), font(std::move(f)) {}
    std::u16string text;
    bool bold;
    // Empty means the default colour, which differs from black, a stored 0.
    std::optional<std::uint32_t> color;
    int halfPoints;
    std::u16string font;
};
struct Para {
    RtfAlignment align;
    std::vector<Run> runs;
};

// Writes one line per paragraph, with the alignment as a number. An absent colour shows as "-" and
// a present one in decimal, so kRed reads 16711680.
std::string Describe(const RtfDocument& doc) {
    std::string out;
    for (const RtfParagraph& p : doc.paragraphs) {
        out += "[align " + std::to_string(static_cast<int>(p.align)) + "]";
        for (const RtfRun& r : p.runs) {
            out += " {\"" + N(r.text) + "\" b=" + std::to_string(r.format.bold) +
                   " c=" + (r.format.color ? std::to_string(*r.format.color) : "-") +
                   " fs=" + std::to_string(r.format.halfPoints) + " f=" + N(r.format.font) + "}";
        }
        out += "\n";
    }
    return out;
}

// What holds for every document, well formed or not.
void ExpectWellShaped(const RtfDocument& doc) {
    for (const RtfParagraph& p : doc.paragraphs) {
        for (std::size_t i = 0; i < p.runs.size(); ++i) {
            EXPECT_FALSE(p.runs[i].text.empty());
            // Only neighbours within one paragraph are compared, so equal formats on both sides of
            // a paragraph break are fine.
            if (i > 0) {
                EXPECT_FALSE(p.runs[i].format == p.runs[i - 1].format) << "unmerged runs";
            }
        }
    }
}

// Normal: each case a fragment of a document and the paragraphs it makes.
TEST(ReadRtf, ReadsWellFormedDocuments) {
    using A = RtfAlignment;
    const std::u16string cyr = u"Arial CYR";
    const struct Case {
        const char* name;
        // Byte 0xE9 shows how the code page is picked: é in font 0 (charset 0, code page 1252),
        // but й under \f7, which is not in the table, so \ansicpg1251 applies. \bin4 skips the
        // four bytes {}\} after its space, so those braces open and close nothing.
        std::string rtf;
        // Text after the last \par makes one more paragraph, but a document that ends in \par gets
        // no extra empty one.
        std::vector<Para> paragraphs;
    } cases[] = {
        {"plain text", Doc("Hello, world\\par"), {{A::Left, {{u"Hello, world"}}}}},
        {"text after the last \\par is a paragraph",
         Doc("a\\par b"),
         {{A::Left, {{u"a"}}}, {A::Left, {{u"b"}}}}},
        {"bold on and off",
         Doc("a\\b b\\b0 c\\b1 d"),
         {{A::Left, {{u"a"}, {u"b", true}, {u"c"}, {u"d", true}}}}},
        {"a format change that changes nothing keeps one run",
         Doc("a\\b0\\cf0\\fs24 b"),
         {{A::Left, {{u"ab"}}}}},
        {"colours by index, 0 the default",
         Doc("\\cf1 r\\cf2 b\\cf0 d"),
         {{A::Left, {{u"r", false, kRed}, {u"b", false, kBlue}, {u"d"}}}}},
        {"a colour index past the table is the default colour",
         Doc("\\cf9 x"),
         {{A::Left, {{u"x"}}}}},
        {"font sizes; \\fs alone is 12 pt",
         Doc("\\fs16 a\\fs b"),
         {{A::Left, {{u"a", false, {}, 16}, {u"b"}}}}},
        {"alignments, kept across \\par until \\pard",
         Doc("\\qc a\\par b\\par\\pard c\\par\\qr d\\par\\qj e\\par\\ql f\\par"),
         {{A::Center, {{u"a"}}},
          {A::Center, {{u"b"}}},
          {A::Left, {{u"c"}}},
          {A::Right, {{u"d"}}},
          {A::Justify, {{u"e"}}},
          {A::Left, {{u"f"}}}}},
        {"groups scope the format",
         Doc("a{\\b\\cf1 b{\\fs40 c}d}e"),
         {{A::Left,
           {{u"a"}, {u"b", true, kRed}, {u"c", true, kRed, 40}, {u"d", true, kRed}, {u"e"}}}}},
        {"hex escapes in a charset-204 font are code page 1251",
         Doc("\\f1\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2 \\'a8\\'b8\\'b9\\'96"),
         {{A::Left, {{U("Привет Ёё№–"), false, {}, 24, cyr}}}}},
        {"hex digits in either case",
         Doc("\\f1\\'CF\\'cF"),
         {{A::Left, {{U("ПП"), false, {}, 24, cyr}}}}},
        {"hex escapes in a charset-0 font are code page 1252",
         Doc("\\f0\\'e9\\'80\\'cf"),
         {{A::Left, {{U("é€Ï")}}}}},
        {"a font not in the table reads by the document's code page",
         Doc("\\f7\\'e9"),
         {{A::Left, {{U("й"), false, {}, 24, u""}}}}},
        {"raw 8-bit text follows the font's charset too",
         Doc("\\f1 \xcf\xf0\\f0 \xe9"),
         {{A::Left, {{U("Пр"), false, {}, 24, cyr}, {U("é")}}}}},
        {"\\u with its one-character fallback",
         Doc("\\u1055?\\u1088?!"),
         {{A::Left, {{U("Пр!")}}}}},
        {"\\uc0: no fallback", Doc("\\uc0\\u1055\\u1088 !"), {{A::Left, {{U("Пр!")}}}}},
        {"\\uc2 drops two characters", Doc("\\uc2\\u1055 abc"), {{A::Left, {{U("Пc")}}}}},
        {"a hex escape counts as one fallback character",
         Doc("\\u1055\\'3fx"),
         {{A::Left, {{U("Пx")}}}}},
        {"a closing brace ends the fallback", Doc("{\\uc3\\u1055 a}b"), {{A::Left, {{U("Пb")}}}}},
        {"\\uc is scoped by the group", Doc("{\\uc0\\u1055}\\u1088?"), {{A::Left, {{U("Пр")}}}}},
        {"negative \\u is the upper half", Doc("\\u-24?\\u-1?"), {{A::Left, {{u"\uFFE8\uFFFF"}}}}},
        {"a surrogate pair passes", Doc("\\u-10179?\\u-8704?"), {{A::Left, {{u"\U0001F600"}}}}},
        {"escaped braces and backslash", Doc("\\\\\\{\\}"), {{A::Left, {{u"\\{}"}}}}},
        {"special characters",
         Doc("a\\tab b\\line c\\~d\\emdash\\endash\\bullet\\_\\-e"),
         {{A::Left, {{u"a\tb\u2028c\u00A0d\u2014\u2013\u2022\u2011e"}}}}},
        {"quotes",
         Doc("\\lquote\\rquote\\ldblquote\\rdblquote"),
         {{A::Left, {{u"\u2018\u2019\u201C\u201D"}}}}},
        {"\\plain resets the character format",
         Doc("\\b\\cf1\\fs40\\f1 x\\plain y"),
         {{A::Left, {{u"x", true, kRed, 40, cyr}, {u"y"}}}}},
        {"destinations that show nothing",
         Doc("{\\*\\generator Foo 1.0;}{\\info{\\title T}{\\author A}}"
             "{\\stylesheet{\\s0 Normal;}}{\\*\\anything hidden {\\b deep}}{\\header H}Text"),
         {{A::Left, {{u"Text"}}}}},
        {"a field shows its result",
         Doc("{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt shown}}"),
         {{A::Left, {{u"shown"}}}}},
        {"unknown control words are ignored",
         Doc("\\foo12 a\\bar-3 b\\viewkind4\\sa200 c"),
         {{A::Left, {{u"abc"}}}}},
        {"binary data is skipped unread", Doc("a\\bin4 {}\\}b"), {{A::Left, {{u"ab"}}}}},
        {"line breaks in the source are not text", Doc("a\r\nb\nc\rd"), {{A::Left, {{u"abcd"}}}}},
        {"a backslash before a line break is \\par",
         Doc("a\\\nb"),
         {{A::Left, {{u"a"}}}, {A::Left, {{u"b"}}}}},
        {"raw tab", Doc("a\tb"), {{A::Left, {{u"a\tb"}}}}},
        {"the final brace ends the document",
         "{\\rtf1 a}b{\\rtf1 c}",
         {{A::Left, {{u"a", false, {}, 24, u""}}}}},
        {"empty paragraphs",
         Doc("\\par\\par x"),
         {{A::Left, {}}, {A::Left, {}}, {A::Left, {{u"x"}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtfDocument doc = ReadRtf(c.rtf);
        ExpectWellShaped(doc);
        // Guards the indexing of doc.paragraphs below. A failed ASSERT leaves the whole test, so
        // the cases after it do not run.
        ASSERT_EQ(doc.paragraphs.size(), c.paragraphs.size()) << Describe(doc);
        for (std::size_t i = 0; i < c.paragraphs.size(); ++i) {
            const RtfParagraph& got = doc.paragraphs[i];
            const Para& want = c.paragraphs[i];
            EXPECT_EQ(got.align, want.align) << "paragraph " << i;
            ASSERT_EQ(got.runs.size(), want.runs.size()) << Describe(doc);
            for (std::size_t k = 0; k < want.runs.size(); ++k) {
                SCOPED_TRACE("run " + std::to_string(k));
                EXPECT_EQ(got.runs[k].text, want.runs[k].text);
                EXPECT_EQ(got.runs[k].format.bold, want.runs[k].bold);
                EXPECT_EQ(got.runs[k].format.color, want.runs[k].color);
                EXPECT_EQ(got.runs[k].format.halfPoints, want.runs[k].halfPoints);
                EXPECT_EQ(got.runs[k].format.font, want.runs[k].font);
            }
        }
    }
}

TEST(ReadRtf, ReadsFontAndColourTables) {
    const struct Case {
        const char* name;
        std::string rtf;
        std::vector<RtfFont> fonts;
        // An entry with no component stays empty, while missing components of a partial entry
        // count as 0, so \green255 alone gives 0x00FF00. Clamping works per component:
        // \red300\green-5\blue7 becomes 255, 0, 7, which is 0xFF0007.
        std::vector<std::optional<std::uint32_t>> colors;
    } cases[] = {
        {"fonts in groups, with an alternative name",
         "{\\rtf1{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f3\\fswiss\\fprq2\\fcharset204 Arial "
         "CYR{\\*\\falt Arial};}}}",
         {{0, u"Arial", u"", 0}, {3, u"Arial CYR", u"Arial", 204}},
         {}},
        {"fonts without groups, no charset",
         "{\\rtf1{\\fonttbl\\f0 Times New Roman;\\f1\\fcharset204 Courier;}}",
         {{0, u"Times New Roman", u"", 1}, {1, u"Courier", u"", 204}},
         {}},
        {"a font name in code page 1251",
         "{\\rtf1{\\fonttbl{\\f0\\fcharset204 \\'d8\\'f0\\'e8\\'f4\\'f2;}}}",
         {{0, U("Шрифт"), u"", 204}},
         {}},
        {"a \\u in a font name leaves no fallback behind",
         "{\\rtf1{\\fonttbl{\\f0 Ari\\u1040?al;}}}",
         {{0, u"Arial", u"", 1}},
         {}},
        {"the same font number twice: the later entry wins",
         "{\\rtf1{\\fonttbl{\\f0 A;}{\\f0\\fcharset204 B;}}}",
         {{0, u"B", u"", 204}},
         {}},
        {"colours: an auto entry, a full one, one with a component missing",
         "{\\rtf1{\\colortbl;\\red1\\green2\\blue3;\\green255;}}",
         {},
         {std::nullopt, 0x010203, 0x00FF00}},
        {"colour components outside 0..255 are clamped",
         "{\\rtf1{\\colortbl\\red300\\green-5\\blue7;}}",
         {},
         {0xFF0007}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtfDocument doc = ReadRtf(c.rtf);
        ASSERT_EQ(doc.fonts.size(), c.fonts.size());
        for (std::size_t i = 0; i < c.fonts.size(); ++i) {
            EXPECT_EQ(doc.fonts[i].number, c.fonts[i].number);
            EXPECT_EQ(doc.fonts[i].name, c.fonts[i].name);
            EXPECT_EQ(doc.fonts[i].altName, c.fonts[i].altName);
            EXPECT_EQ(doc.fonts[i].charset, c.fonts[i].charset);
        }
        EXPECT_EQ(doc.colors, c.colors);
        EXPECT_TRUE(doc.paragraphs.empty()) << "table text is not document text";
    }
}

// \deff2 comes before the table that defines font 2, so the number has to be kept until the table
// is read; the run of x must still carry Calibri. The last check covers a document without
// \ansicpg, which gets code page 1252.
TEST(ReadRtf, ReadsTheHeader) {
    RtfDocument doc = ReadRtf("{\\rtf1\\ansi\\ansicpg1251\\deff2{\\fonttbl{\\f2 Calibri;}} x}");
    EXPECT_EQ(doc.codePage, 1251);
    EXPECT_EQ(doc.defaultFont, 2);
    ASSERT_EQ(doc.paragraphs.size(), 1u);
    ASSERT_EQ(doc.paragraphs[0].runs.size(), 1u);
    EXPECT_EQ(doc.paragraphs[0].runs[0].format.font, u"Calibri");
    EXPECT_EQ(ReadRtf("{\\rtf1 x}").codePage, 1252);
}

// The second paragraph has no text and so no run, and its mark alone carries the format set after
// \pard. The first mark keeps 24 half-points, because \fs22 comes after the \par that closed that
// paragraph.
TEST(ReadRtf, ParagraphMarkKeepsTheFormatAtItsEnd) {
    RtfDocument doc = ReadRtf(Doc("x\\par\\pard\\f1\\fs22\\cf2\\b\\par"));
    ASSERT_EQ(doc.paragraphs.size(), 2u);
    EXPECT_EQ(doc.paragraphs[0].mark.halfPoints, 24);
    const RtfFormat& mark = doc.paragraphs[1].mark;
    EXPECT_EQ(mark.font, u"Arial CYR");
    EXPECT_EQ(mark.halfPoints, 22);
    EXPECT_EQ(mark.color, kBlue);
    EXPECT_TRUE(mark.bold);
}

TEST(DecodeRtfByte, CodePages1251And1252) {
    // The whole Russian alphabet sits at 0xC0..0xFF in code page 1251.
    std::u16string alphabet;
    // The counter is an int because an unsigned char would wrap from 0xFF to 0 and the loop would
    // not end. Ё and ё lie outside this range, at 0xA8 and 0xB8, and are checked in the table
    // below.
    for (int b = 0xC0; b <= 0xFF; ++b)
        alphabet += DecodeRtfByte(static_cast<unsigned char>(b), 1251);
    EXPECT_EQ(alphabet, U("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя"));
    // Bytes 0x98 in 1251 and 0x81 in 1252 have no character and give U+FFFD. The same byte can
    // differ by page: 0x80 is Ђ in 1251 and € in 1252. The last row expects code page 850 to be
    // read as 1252, where 0xC0 is À.
    const struct Case {
        unsigned char byte;
        int codePage;
        char16_t want;
    } cases[] = {
        {'A', 1251, u'A'},    {0x7F, 1252, 0x7F}, {0x80, 1251, u'Ђ'}, {0x96, 1251, u'–'},
        {0x98, 1251, 0xFFFD}, {0xA8, 1251, u'Ё'}, {0xB8, 1251, u'ё'}, {0xB9, 1251, u'№'},
        {0xA0, 1251, 0x00A0}, {0xBF, 1251, u'ї'}, {0x80, 1252, u'€'}, {0x81, 1252, 0xFFFD},
        {0x9F, 1252, u'Ÿ'},   {0xE9, 1252, u'é'}, {0xFF, 1252, u'ÿ'}, {0xC0, 850, u'À'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << int(c.byte) << " in " << std::dec << c.codePage);
        EXPECT_EQ(DecodeRtfByte(c.byte, c.codePage), c.want);
    }
}

// Malformed: each input gives what could be read before the damage, and nothing else.
TEST(ReadRtf, SurvivesMalformedInput) {
    auto repeat = [](std::string_view s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // More than an unsigned 64-bit integer can hold, so a number parser without a limit would
    // overflow on it.
    const std::string twenty = "99999999999999999999";
    const struct Case {
        const char* name;
        // The row with zero bytes needs the s suffix, because a std::string built from a plain
        // literal would stop at the first one. In the nesting rows, kRtfMaxDepth - 1 groups inside
        // the document's own make kRtfMaxDepth open at b, which is still read. At 100,000 the b is
        // lost, but the braces are still counted, so c is read again.
        std::string rtf;
        std::vector<std::u16string> paragraphs;
    } cases[] = {
        {"empty document", "", {}},
        {"only an opening brace", "{", {}},
        {"only closing braces", "}}}", {}},
        {"not RTF at all reads as text", "plain words", {u"plain words"}},
        {"stray closing braces before the document", "}}{\\rtf1 a}", {u"a"}},
        {"more closing than opening", "{\\rtf1 a}}}}b", {u"a"}},
        {"never closed", "{\\rtf1 a\\par b", {u"a", u"b"}},
        {"never closed, nested", "{\\rtf1 a{{{\\b b", {u"ab"}},
        {"a backslash at the very end", "{\\rtf1 a\\", {u"a"}},
        {"\\' at the very end", "{\\rtf1 a\\'", {u"a"}},
        {"\\' with one hex digit at the end", "{\\rtf1 a\\'4", {u"a"}},
        {"\\' with one hex digit before other text", "{\\rtf1 a\\'4g b}", {u"ag b"}},
        {"\\' with no hex digit", "{\\rtf1 a\\'zz}", {u"azz"}},
        {"\\u beyond 16 bits", "{\\rtf1 \\u70000?x}", {u"\uFFFDx"}},
        {"\\u below -32768", "{\\rtf1 \\u-40000?x}", {u"\uFFFDx"}},
        {"\\u of twenty digits", "{\\rtf1 \\u" + twenty + "? x}", {u"\uFFFD x"}},
        {"a lone high surrogate", "{\\rtf1 \\u-10179?x}", {u"\uFFFDx"}},
        {"a lone low surrogate", "{\\rtf1 x\\u-8704?}", {u"x\uFFFD"}},
        {"\\u at the very end", "{\\rtf1 \\u1055", {U("П")}},
        {"parameters of twenty digits",
         "{\\rtf1 \\fs" + twenty + " a\\fs-" + twenty + " b\\cf" + twenty + " c\\f" + twenty +
             " d\\ql" + twenty + " e}",
         {u"abcde"}},
        {"\\uc of twenty digits drops the rest of the group",
         "{\\rtf1 {\\uc" + twenty + "\\u1055 abc}d}",
         {U("Пd")}},
        {"\\bin longer than the data", "{\\rtf1 a\\bin" + twenty + " xyz}", {u"a"}},
        {"\\bin negative", "{\\rtf1 a\\bin-5 b}", {u"ab"}},
        {"bytes of 0", "{\\rtf1 a\0b\\'00c\0}"s, {u"abc"}},
        {"a control word of 100,000 letters", "{\\rtf1 a\\" + repeat("x", 100000) + " b}", {u"ab"}},
        {"nesting 100,000 deep",
         "{\\rtf1 a" + repeat("{", 100000) + "b" + repeat("}", 100000) + "c}",
         {u"ac"}},
        {"nesting 100,000 deep, never closed", repeat("{", 100000) + "a", {}},
        {"nesting just under the cap keeps the text",
         "{\\rtf1 a" + repeat("{", kRtfMaxDepth - 1) + "b" + repeat("}", kRtfMaxDepth - 1) + "c}",
         {u"abc"}},
        {"an unclosed font table", "{\\rtf1{\\fonttbl{\\f0 Arial", {}},
        {"a group opened with \\* at the very end", "{\\rtf1 a{\\*", {u"a"}},
        {"\\* before text", "{\\rtf1 a{\\* b}c}", {u"a bc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtfDocument doc = ReadRtf(c.rtf);
        ExpectWellShaped(doc);
        std::vector<std::u16string> got;
        // Formats are left out here: "a{{{\b b" is expected as ab although its b is bold.
        for (const RtfParagraph& p : doc.paragraphs) got.push_back(PlainText(p));
        EXPECT_EQ(got, c.paragraphs) << Describe(doc);
    }
}

TEST(ReadRtf, FormatInsideTooDeepGroupsDoesNotLeak) {
    std::string deep(static_cast<std::size_t>(kRtfMaxDepth) + 50, '{');
    // The closing braces match the opening ones, which brings the reader back to the document's
    // own group for y. If groups past the cap were ignored but their control words still applied,
    // \b and \fs80 would change a group further out and could reach y.
    std::string rtf = "{\\rtf1 " + deep + "\\b\\fs80 x" + std::string(deep.size(), '}') + "y}";
    RtfDocument doc = ReadRtf(rtf);
    ASSERT_EQ(doc.paragraphs.size(), 1u);
    ASSERT_EQ(doc.paragraphs[0].runs.size(), 1u);
    EXPECT_EQ(doc.paragraphs[0].runs[0].text, u"y");
    EXPECT_FALSE(doc.paragraphs[0].runs[0].format.bold);
    EXPECT_EQ(doc.paragraphs[0].runs[0].format.halfPoints, 24);
}

TEST(ReadRtf, CapsTheTables) {
    std::string fonts = "{\\rtf1{\\fonttbl";
    // The numbers are distinct because a repeated one would replace a font instead of adding one.
    for (int i = 0; i < 5000; ++i) fonts += "{\\f" + std::to_string(i) + " F;}";
    fonts += "}{\\colortbl" + std::string(5000, ';') + "}}";
    RtfDocument doc = ReadRtf(fonts);
    // Both checks need 5000 entries to exceed the cap, so raising kRtfMaxFonts or kRtfMaxColors
    // past that means raising the counts above.
    EXPECT_EQ(doc.fonts.size(), kRtfMaxFonts);
    EXPECT_EQ(doc.colors.size(), kRtfMaxColors);
}

}  // namespace
}  // namespace tarvalis

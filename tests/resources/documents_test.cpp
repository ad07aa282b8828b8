// The two embedded documents, read back through the RTF reader of the Qt front end: their fixed
// sizes and headers, their tables, and every line as the user sees it.

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/program.h"
#include "resources/resources.h"
#include "rtf/rtf_reader.h"
#include "support/text_print.h"

namespace tarvalis {
namespace {

using test::N;
using test::U;

constexpr std::uint32_t kGrey1 = 0x666666;  // (102, 102, 102)
constexpr std::uint32_t kGrey2 = 0xA5A5A5;  // (165, 165, 165)

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Whether the control word `\word` occurs, with or without a parameter (so "b" is not "blue").
bool HasControlWord(std::string_view rtf, std::string_view word) {
    std::string needle = "\\" + std::string(word);
    for (std::size_t at = rtf.find(needle); at != std::string_view::npos;
         at = rtf.find(needle, at + 1)) {
        std::size_t after = at + needle.size();
        if (after == rtf.size() || !std::isalpha(static_cast<unsigned char>(rtf[after]))) {
            return true;
        }
    }
    return false;
}

// Letters and signs the documents may show. A `\'hh` escape read in a charset-0 font turns
// Cyrillic into Latin-1 letters such as "Ýòî".
bool IsExpectedCharacter(char16_t c) {
    if (c >= 0x20 && c < 0x7F) return true;
    return c == u'\t' || (c >= 0x0410 && c <= 0x044F) || c == 0x0401 || c == 0x0451 ||
           c == 0x2013 || c == 0x2116;
}

void ExpectOnlyExpectedCharacters(const RtfDocument& doc) {
    for (std::size_t i = 0; i < doc.paragraphs.size(); ++i) {
        std::u16string text = PlainText(doc.paragraphs[i]);
        for (char16_t c : text) {
            EXPECT_TRUE(IsExpectedCharacter(c)) << "paragraph " << i << " \"" << N(text)
                                                << "\" has U+" << std::hex << static_cast<int>(c);
        }
    }
}

// Both documents go to RichEdit byte for byte, which decodes `\'hh` by the charset of the font in
// force: check that no hex escape ever stands in a font that is not charset 204, by a scan of the
// raw bytes that follows only \f and groups, independent of the reader.
void ExpectHexEscapesOnlyInCyrillicFonts(std::string_view rtf, const std::set<int>& cyrillicFonts,
                                         int defaultFont) {
    std::vector<int> fontStack = {defaultFont};
    std::size_t hexEscapes = 0;
    // Skip the header up to the end of the font table: `\f` there names table entries.
    std::size_t pos = rtf.find("{\\colortbl");
    ASSERT_NE(pos, std::string_view::npos);
    for (; pos < rtf.size(); ++pos) {
        char c = rtf[pos];
        if (c == '{') {
            fontStack.push_back(fontStack.back());
        } else if (c == '}') {
            if (fontStack.size() > 1) fontStack.pop_back();
        } else if (c == '\\' && pos + 1 < rtf.size()) {
            char next = rtf[pos + 1];
            if (next == '\'') {
                ++hexEscapes;
                EXPECT_TRUE(cyrillicFonts.count(fontStack.back()))
                    << "hex escape at byte " << pos << " in font " << fontStack.back();
                pos += 3;
            } else if (next == 'f' && pos + 2 < rtf.size() && rtf[pos + 2] >= '0' &&
                       rtf[pos + 2] <= '9') {
                fontStack.back() = std::stoi(std::string(rtf.substr(pos + 2, 4)));
            } else {
                ++pos;  // an escaped character or the first letter of a word
            }
        }
    }
    EXPECT_GT(hexEscapes, 0u) << "the scan saw the escapes";
}

TEST(HelpDocument, HasItsSizeAndHeader) {
    std::string_view rtf = HelpDocument();
    EXPECT_EQ(rtf.size(), 2502u);
    EXPECT_TRUE(StartsWith(rtf, "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049\\deflangfe1049"))
        << rtf.substr(0, 80);
    EXPECT_EQ(rtf.back(), '}');
    // Both ways of writing Cyrillic are in use.
    EXPECT_NE(rtf.find("\\u1069?"), std::string_view::npos);
    EXPECT_NE(rtf.find("\\'d0"), std::string_view::npos);
}

TEST(HelpDocument, FontAndColourTables) {
    RtfDocument doc = ReadRtf(HelpDocument());
    EXPECT_EQ(doc.codePage, 1251);
    EXPECT_EQ(doc.defaultFont, 0);
    ASSERT_EQ(doc.fonts.size(), 2u);
    EXPECT_EQ(doc.fonts[0].number, 0);
    EXPECT_EQ(doc.fonts[0].name, u"Arial");
    EXPECT_EQ(doc.fonts[0].charset, 0);
    EXPECT_EQ(doc.fonts[1].number, 1);
    EXPECT_EQ(doc.fonts[1].name, u"Arial CYR");
    EXPECT_EQ(doc.fonts[1].altName, u"Arial");
    EXPECT_EQ(doc.fonts[1].charset, 204);
    std::vector<std::optional<std::uint32_t>> colors = {std::nullopt, kGrey1, kGrey2, 0x808080,
                                                        0x333333};
    EXPECT_EQ(doc.colors, colors);
}

TEST(HelpDocument, EveryLineWithItsColourAndWeight) {
    struct Line {
        const char* text;
        std::optional<std::uint32_t> color;
        bool bold;
    };
    const Line lines[] = {
        {"Это программа для быстрой очистки флешек", std::nullopt, false},
        {" от некоторых вирусов и разнообразного мусора.", std::nullopt, false},
        {"Выбирайте свою флешку в списке и жмите", std::nullopt, false},
        {"кнопку \"Вылечить!\". Вот и всё.", std::nullopt, false},
        {"", std::nullopt, false},
        {"Разработка, дизайн:", kGrey1, true},
        {"Алексей Примеров", kGrey2, false},
        {"alexey.primerov@mail.example.org", kGrey2, false},
        {"", std::nullopt, false},
        {"Основной генератор идей:", kGrey1, true},
        {"Борис Задумкин", kGrey2, false},
        {"", std::nullopt, false},
        {"Бета-тестирование и дельные советы:", kGrey1, true},
        {"Вера Проверкина", kGrey2, false},
        {"Глеб Отладкин", kGrey2, false},
        {"Дарья Сборкина", kGrey2, false},
        {"", std::nullopt, false},
        {"Кружок юных программистов при школе № 7, г. Вымышленск. Лето 2012 г.", kGrey1, false},
    };
    RtfDocument doc = ReadRtf(HelpDocument());
    ASSERT_EQ(doc.paragraphs.size(), std::size(lines));
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        const Line& line = lines[i];
        const RtfParagraph& p = doc.paragraphs[i];
        SCOPED_TRACE(line.text);
        EXPECT_EQ(PlainText(p), U(line.text));
        EXPECT_EQ(p.align, RtfAlignment::Center);
        EXPECT_EQ(p.mark.halfPoints, 16);
        if (*line.text == '\0') {
            EXPECT_TRUE(p.runs.empty());
            continue;
        }
        // One run: the whole line in one colour, weight and size.
        ASSERT_EQ(p.runs.size(), 1u);
        EXPECT_EQ(p.runs[0].format.color, line.color);
        EXPECT_EQ(p.runs[0].format.bold, line.bold);
        EXPECT_EQ(p.runs[0].format.halfPoints, 16);
    }
}

TEST(HelpDocument, CyrillicDecodesAsCyrillic) {
    RtfDocument doc = ReadRtf(HelpDocument());
    ExpectOnlyExpectedCharacters(doc);
    ExpectHexEscapesOnlyInCyrillicFonts(HelpDocument(), {1}, 0);
    // The help has no question mark of its own: one would be a \u fallback shown.
    for (const RtfParagraph& p : doc.paragraphs) {
        EXPECT_EQ(PlainText(p).find(u'?'), std::u16string::npos) << N(PlainText(p));
    }
}

TEST(HistoryDocument, HasItsSizeAndHeader) {
    std::string_view rtf = HistoryDocument();
    EXPECT_EQ(rtf.size(), 11934u);
    EXPECT_TRUE(StartsWith(rtf,
                           "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049\\deflangfe1049"
                           "\\deftab284{\\fonttbl"))
        << rtf.substr(0, 80);
    EXPECT_NE(rtf.find("{\\f0\\fswiss\\fprq2\\fcharset204 Arial CYR{\\*\\falt Arial};}"),
              std::string_view::npos);
    EXPECT_NE(rtf.find("{\\f1\\fswiss\\fprq2\\fcharset0 Arial;}"), std::string_view::npos);
    EXPECT_EQ(rtf.back(), '}');
    EXPECT_FALSE(HasControlWord(rtf, "u")) << "Cyrillic is written as \\'hh only";
    EXPECT_FALSE(HasControlWord(rtf, "b")) << "no bold";
    EXPECT_TRUE(HasControlWord(rtf, "blue"));
}

TEST(HistoryDocument, FontAndColourTables) {
    RtfDocument doc = ReadRtf(HistoryDocument());
    EXPECT_EQ(doc.codePage, 1251);
    ASSERT_EQ(doc.fonts.size(), 3u);
    const struct {
        int number;
        const char16_t* name;
        const char16_t* alt;
        int charset;
    } fonts[] = {{0, u"Arial CYR", u"Arial", 204}, {1, u"Arial", u"", 0}, {2, u"Calibri", u"", 0}};
    for (std::size_t i = 0; i < std::size(fonts); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(doc.fonts[i].number, fonts[i].number);
        EXPECT_EQ(doc.fonts[i].name, fonts[i].name);
        EXPECT_EQ(doc.fonts[i].altName, fonts[i].alt);
        EXPECT_EQ(doc.fonts[i].charset, fonts[i].charset);
    }
    std::vector<std::optional<std::uint32_t>> colors = {std::nullopt, kGrey1};
    EXPECT_EQ(doc.colors, colors);
}

TEST(HistoryDocument, SectionsNewestFirstWithDatesAndMarkers) {
    const char* const headings[] = {
        "Что нового в версии 1.93 – 16.06.2012",
        "Что нового в версии 1.92 – 14.05.2012",
        "Что нового в версии 1.91 – 05.05.2012",
        "Что нового в версии 1.90 – 04.05.2012",
        "Что нового в версии 1.81 Beta – 13.03.2012",
        "Что нового в версии 1.80 Beta – 01.02.2012",
        "Что нового в версии 1.71 – 10.01.2012",
        "Что нового в версии 1.70 – 30.12.2011",
        "Что нового в версии 1.60 – 25.10.2011",
        "Что нового в версии 1.51 – 19.10.2011",
        "Что нового в версии 1.50 – 19.10.2011",
        "Что нового в версии 1.42 – 18.10.2011",
        "Что нового в версии 1.41 – 14.10.2011",
        "Что нового в версии 1.40 – 14.10.2011",
        "Что нового в версии 1.30 – 14.10.2011",
        "Что нового в версии 1.20 – 12.10.2011",
        "Что нового в версии 1.11 – 10.10.2011",
        "Что нового в версии 1.10 – 08.10.2011",
        "Что нового в версии 1.04",
        "Что нового в версии 1.03",
        "Что нового в версии 1.00",
    };
    RtfDocument doc = ReadRtf(HistoryDocument());
    ASSERT_FALSE(doc.paragraphs.empty());

    // The last paragraph is the empty one in Calibri 11 pt; nothing else uses Calibri.
    const RtfParagraph& last = doc.paragraphs.back();
    EXPECT_TRUE(last.runs.empty());
    EXPECT_EQ(last.mark.font, u"Calibri");
    EXPECT_EQ(last.mark.halfPoints, 22);

    // Split the rest into sections at the empty lines.
    std::vector<std::vector<std::u16string>> sections(1);
    for (std::size_t i = 0; i + 1 < doc.paragraphs.size(); ++i) {
        const RtfParagraph& p = doc.paragraphs[i];
        EXPECT_EQ(p.align, RtfAlignment::Left);
        for (const RtfRun& run : p.runs) {
            EXPECT_FALSE(run.format.bold);
            EXPECT_EQ(run.format.halfPoints, 16);
            EXPECT_EQ(run.format.color, kGrey1);
            EXPECT_NE(run.format.font, u"Calibri");
        }
        std::u16string text = PlainText(p);
        if (text.empty()) {
            sections.emplace_back();
        } else {
            sections.back().push_back(text);
        }
    }
    ASSERT_EQ(sections.size(), std::size(headings));

    std::set<char16_t> markers;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        SCOPED_TRACE(headings[s]);
        ASSERT_GE(sections[s].size(), 2u) << "a heading and at least one change";
        EXPECT_EQ(sections[s][0], U(headings[s]));
        for (std::size_t k = 1; k < sections[s].size(); ++k) {
            const std::u16string& line = sections[s][k];
            SCOPED_TRACE(N(line));
            ASSERT_GE(line.size(), 3u);
            if (line[0] == u'\t') {
                EXPECT_GE(k, 2u) << "a continuation follows a change line";
                continue;
            }
            EXPECT_NE(std::u16string_view(u"+*!-").find(line[0]), std::u16string_view::npos);
            EXPECT_EQ(line[1], u'\t');
            EXPECT_NE(line[2], u' ');
            markers.insert(line[0]);
        }
    }
    EXPECT_EQ(markers, (std::set<char16_t>{u'+', u'*', u'!', u'-'}));
}

TEST(HistoryDocument, NewestSectionIsTheProgramsVersion) {
    RtfDocument doc = ReadRtf(HistoryDocument());
    ASSERT_FALSE(doc.paragraphs.empty());
    std::u16string heading = PlainText(doc.paragraphs[0]);
    std::u16string prefix = U("Что нового в версии ");
    ASSERT_EQ(heading.substr(0, prefix.size()), prefix);
    std::u16string version = heading.substr(prefix.size(), 4);
    EXPECT_EQ(version.substr(0, 1) + version.substr(2), VersionCode);
}

TEST(HistoryDocument, CyrillicDecodesAsCyrillic) {
    RtfDocument doc = ReadRtf(HistoryDocument());
    ExpectOnlyExpectedCharacters(doc);
    ExpectHexEscapesOnlyInCyrillicFonts(HistoryDocument(), {0}, 0);
}

}  // namespace
}  // namespace tarvalis

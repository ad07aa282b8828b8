// What of a drive's text may reach a terminal as it stands.
#include <gtest/gtest.h>

#include "support/text_print.h"
#include "text/text.h"

namespace tarvalis::test {
namespace {

TEST(EscapeForTerminal, ControlsSurrogatesAndBidiAreEscapedAndAllElseKept) {
    struct Case {
        std::u16string text;
        std::u16string shown;
    } cases[] = {
        {u"D:\\Фото\\2024 (копия).exe", u"D:\\Фото\\2024 (копия).exe"},
        {u"\x1b]0;t\x07\x1b[2J", u"\\x1b]0;t\\x07\\x1b[2J"},
        {u"a\nb\rc\td", u"a\\x0ab\\x0dc\\x09d"},
        {std::u16string(1, u'\0') + u"x", u"\\x00x"},
        {u"\x7f\x80\x9b\x9f\xa0", u"\\x7f\\x80\\x9b\\x9f\xa0"},
        {u"gpj.\u202eexe", u"gpj.\\u202eexe"},
        {u"\u200e\u2066\u2069\u061c\u2028", u"\\u200e\\u2066\\u2069\\u061c\\u2028"},
        {u"\U0001F600", u"\U0001F600"},  // a pair stays whole
        {u"a\xdcff", u"a\\udcff"},       // a byte of a name that is not UTF-8
        {u"\xd83d", u"\\ud83d"},         // a high surrogate at the end
        {u"\xd83dx", u"\\ud83dx"},
        {u"\xde00\xd83d", u"\\ude00\\ud83d"},  // the wrong order is no pair
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.shown));
        EXPECT_EQ(N(EscapeForTerminal(c.text)), N(c.shown));
    }
}

}  // namespace
}  // namespace tarvalis::test

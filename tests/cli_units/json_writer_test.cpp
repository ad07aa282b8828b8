#include "cli/json_writer.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/text_print.h"

namespace tarvalis {
namespace {

using test::N;

TEST(JsonWriter, StringsEscapeWhatJsonAndTerminalsCannotTake) {
    struct Case {
        const char* name;
        std::u16string_view text, json;
        bool whole;
    };
    static const Case kCases[] = {
        {"plain", u"E:\\Фото", u"\"E:\\\\Фото\"", true},
        {"quote", u"a\"b", u"\"a\\\"b\"", true},
        {"short escapes", u"\n\t\r", u"\"\\n\\t\\r\"", true},
        {"other controls", u"\x01\x1F\x7F", u"\"\\u0001\\u001f\\u007f\"", true},
        {"nul", std::u16string_view(u"a\0b", 3), u"\"a\\u0000b\"", true},
        {"line separators", u"\x2028\x2029", u"\"\\u2028\\u2029\"", true},
        {"slash kept", u"a/b", u"\"a/b\"", true},
        {"pair kept", u"\xD83D\xDE00", u"\"\xD83D\xDE00\"", true},
        {"byte that is not UTF-8", u"a\xDCFF", u"\"a\\udcff\"", false},
        {"lone high", u"\xD800", u"\"\\ud800\"", false},
        {"reversed pair", u"\xDE00\xD83D", u"\"\\ude00\\ud83d\"", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        JsonWriter w;
        EXPECT_EQ(w.String(c.text), c.whole);
        EXPECT_EQ(N(w.text()), N(c.json));
        EXPECT_EQ(HasLoneSurrogate(c.text), !c.whole);
    }
}

TEST(JsonWriter, CommasAndNesting) {
    JsonWriter w;
    w.BeginObject();
    w.Key(u"n");
    w.Number(std::numeric_limits<std::int64_t>::min());
    w.Key(u"list");
    w.BeginArray();
    w.Bool(true);
    w.Null();
    w.BeginObject();
    w.EndObject();
    w.BeginArray();
    w.EndArray();
    w.String(u"x");
    w.EndArray();
    w.Key(u"k\"ey");
    w.Bool(false);
    w.EndObject();
    EXPECT_EQ(N(w.text()),
              R"({"n":-9223372036854775808,"list":[true,null,{},[],"x"],"k\"ey":false})");
}

}  // namespace
}  // namespace tarvalis

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "cli/manifest.h"
#include "support/text_print.h"

namespace tarvalis {
namespace {

using test::N;

constexpr std::u16string_view kDigest =
    u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

void ExpectSameItem(const QuarantineItem& a, const QuarantineItem& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(N(a.path), N(b.path));
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(N(a.sha256), N(b.sha256));
    EXPECT_EQ(a.attributes, b.attributes);
    EXPECT_EQ(N(a.time), N(b.time));
    ASSERT_EQ(a.status.has_value(), b.status.has_value());
    if (!a.status) return;
    EXPECT_EQ(a.status->mode, b.status->mode);
    EXPECT_EQ(a.status->modified, b.status->modified);
    EXPECT_EQ(a.status->created, b.status->created);
    EXPECT_EQ(N(a.status->linkTarget), N(b.status->linkTarget));
    EXPECT_EQ(a.status->isLink, b.status->isLink);
}

EntryStatus Status(std::uint32_t mode, std::int64_t modified, std::int64_t created,
                   std::u16string target, bool isLink) {
    EntryStatus s;
    s.mode = mode;
    s.modified = modified;
    s.created = created;
    s.linkTarget = std::move(target);
    s.isLink = isLink;
    return s;
}

TEST(Manifest, ItemsComeBackAsTheyWereWritten) {
    struct Case {
        const char* name;
        QuarantineItem item;
    };
    const Case kCases[] = {
        {"file",
         {QuarantineItem::File, u"autorun.inf", 42, std::u16string(kDigest), 0x27,
          u"2024-05-01T10:00:00Z", Status(0644, 1700000000123456789, 0, u"", false)}},
        {"folder",
         {QuarantineItem::Folder, u"RECYCLER\\S-1-5-21", 0, u"", 0x16, u"2024-05-01T10:00:00Z",
          Status(0755, 0, 1600000000000000000, u"", false)}},
        {"link",
         {QuarantineItem::Link, u"Фото.lnk", 0, u"", 0, u"t",
          Status(0777, 5, 0, u"../../etc/passwd", true)}},
        // Tabs and line breaks would split the line, % starts an escape, a lone surrogate (a
        // byte that is not UTF-8) has no UTF-8 form: all are escaped and come back.
        {"escapes",
         {QuarantineItem::File, u"a\tb\nc\rd%25e\xDCFF\xD83D\xDE00", 1, std::u16string(kDigest), 0,
          u"t", Status(0, 0, 0, u"tab\there%\xDC80", false)}},
        {"no status",
         {QuarantineItem::File, u"x.exe", 7, std::u16string(kDigest), 1, u"t", std::nullopt}},
        {"largest signed size",
         {QuarantineItem::File, u"big", 0x7FFFFFFFFFFFFFFFull, u"", 0xFFFFFFFFu, u"t",
          Status(07777, 0, 0, u"", false)}},
        // Sizes are unsigned: past 2^63 they stay positive.
        {"size 2^63",
         {QuarantineItem::File, u"big", 0x8000000000000000ull, std::u16string(kDigest), 0, u"t",
          Status(0644, 1, 1, u"", false)}},
        {"size 2^64-1",
         {QuarantineItem::File, u"big", 0xFFFFFFFFFFFFFFFFull, std::u16string(kDigest), 0, u"t",
          Status(0644, 1, 1, u"", false)}},
        {"size 0",
         {QuarantineItem::File, u"empty", 0, std::u16string(kDigest), 0, u"t",
          Status(0644, 1, 1, u"", false)}},
        // Times before 1970, down to the earliest one a time can hold.
        {"times before 1970",
         {QuarantineItem::File, u"old", 3, std::u16string(kDigest), 0, u"t",
          Status(0600, -1, -86400000000000, u"", false)}},
        {"earliest and latest times",
         {QuarantineItem::File, u"old", 3, std::u16string(kDigest), 0, u"t",
          Status(0600, std::numeric_limits<std::int64_t>::min(),
                 std::numeric_limits<std::int64_t>::max(), u"", false)}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::u16string line = ManifestLine(c.item);
        EXPECT_EQ(line.find_first_of(u"\n\r"), std::u16string::npos);
        const auto parsed = ParseManifestLine(line);
        ASSERT_TRUE(parsed) << N(line);
        QuarantineItem expected = c.item;
        // A line without status reads back as an empty one: the format cannot tell them apart.
        if (!expected.status) expected.status = Status(0, 0, 0, u"", false);
        ExpectSameItem(*parsed, expected);
    }
}

TEST(Manifest, SizesAreWrittenAsUnsignedNumbers) {
    QuarantineItem item{QuarantineItem::File, u"big", 0xFFFFFFFFFFFFFFFFull, u"", 0, u"t", {}};
    EXPECT_NE(ManifestLine(item).find(u"\t18446744073709551615\t"), std::u16string::npos)
        << N(ManifestLine(item));
    item.size = 0x8000000000000000ull;
    EXPECT_NE(ManifestLine(item).find(u"\t9223372036854775808\t"), std::u16string::npos)
        << N(ManifestLine(item));
}

TEST(Manifest, LinesOfTheOlderSixFieldFormatStillParse) {
    const auto item = ParseManifestLine(u"file\tsub\\%09tab.exe\t1024\t" + std::u16string(kDigest) +
                                        u"\t6\t2023-01-02T03:04:05Z");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind, QuarantineItem::File);
    EXPECT_EQ(N(item->path), "sub\\\ttab.exe");
    EXPECT_EQ(item->size, 1024u);
    EXPECT_EQ(item->attributes, 6u);
    EXPECT_EQ(N(item->time), "2023-01-02T03:04:05Z");
    EXPECT_FALSE(item->status);
    ASSERT_TRUE(ParseManifestLine(u"folder\tRECYCLER\t0\t\t22\tt"));
}

TEST(Manifest, BrokenOrEscapingLinesAreRefused) {
    static const std::u16string_view kLines[] = {
        u"",
        u"file\ta\t1\t\t0",           // five fields
        u"file\ta\t1\t\t0\tt\t\t\t",  // nine
        u"device\ta\t1\t\t0\tt",      // no such kind
        u"file\t..\\x\t1\t\t0\tt",    // climbs out of the drive
        u"file\ta\\..\t1\t\t0\tt",
        u"file\t\t1\t\t0\tt",        // the root itself
        u"file\ta\\\\b\t1\t\t0\tt",  // an empty name between
        u"file\ta%2\t1\t\t0\tt",     // an escape cut short
        u"file\ta%zz\t1\t\t0\tt",
        u"file\ta%u12\t1\t\t0\tt",
        u"file\ta\t-1\t\t0\tt",                    // sizes and attributes are plain numbers
        u"file\ta\t18446744073709551616\t\t0\tt",  // 2^64
        u"file\ta\t99999999999999999999\t\t0\tt",
        u"file\ta\t118446744073709551615\t\t0\tt",
        u"file\ta\t1\t\t0\tt\t\t9223372036854775808\t\t",  // past the latest time
        u"file\ta\t1\t\t0\tt\t\t-9223372036854775809\t\t",
        u"file\ta\t1\t\t0\tt\t\t-\t\t",
        u"file\ta\t1\t\t0\tt\t\t--1\t\t",
        u"file\ta\t1\t\t4294967296\tt",
        u"file\ta\t1\t\t0\tt\t8\t\t\t",      // not an octal mode
        u"file\ta\t1\t\t0\tt\t17777\t\t\t",  // above 07777
        u"file\ta\t1\t\t0\tt\t\tx\t\t",
        u"file\ta\t1\t\t0\tt\t\t\t\t%G0",
    };
    for (std::u16string_view line : kLines) {
        SCOPED_TRACE(N(line));
        EXPECT_FALSE(ParseManifestLine(line));
    }
}

TEST(Manifest, OutcomeLines) {
    for (bool deleted : {true, false}) {
        SCOPED_TRACE(deleted);
        const QuarantineOutcome outcome{u"dir\\a\tb%", deleted};
        const auto parsed = ParseOutcomeLine(OutcomeLine(outcome));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(N(parsed->path), N(outcome.path));
        EXPECT_EQ(parsed->deleted, deleted);
    }
    EXPECT_EQ(N(OutcomeLine({u"x", true})), "deleted\tx");
    for (std::u16string_view line : {u"gone\tx", u"kept", u"kept\t..", u"kept\tx\ty"}) {
        SCOPED_TRACE(N(line));
        EXPECT_FALSE(ParseOutcomeLine(line));
    }
}

}  // namespace
}  // namespace tarvalis

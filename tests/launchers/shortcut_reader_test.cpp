// The shortcut reader on shortcuts assembled after the format's documentation: each way of
// naming the target, both string encodings, and hostile files (cut short, lying sizes).

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launchers/launchers.h"
#include "launchers/shortcut_builder.h"
#include "text/text.h"

namespace tarvalis {
namespace {

using lnk::Bytes;

std::string U8(const std::u16string& s) {
    return Utf16ToUtf8(s);
}

// The decoy of the VBS shortcut worms: cmd.exe by the ID list and LinkInfo, its line in the
// arguments, the icon of a folder.
lnk::Spec DecoySpec(bool unicode) {
    lnk::Spec spec;
    spec.items = {
        lnk::MyComputerItem(), lnk::DriveItem("C:\\"), lnk::FileItem("WINDOWS", u"Windows", true),
        lnk::FileItem("system32", u"System32", true), lnk::FileItem("cmd.exe", u"cmd.exe", false)};
    spec.linkInfo = lnk::LinkInfo{"C:\\Windows\\System32\\cmd.exe", "", std::nullopt, u""};
    spec.unicode = unicode;
    spec.relativePath = u"..\\..\\..\\Windows\\System32\\cmd.exe";
    spec.workingDirectory = u"";
    spec.arguments = u"/c start x.vbs&start explorer \"Photos\"&exit";
    spec.iconLocation = u"%SystemRoot%\\System32\\SHELL32.dll";
    return spec;
}

TEST(ReadShortcut, FieldsInBothEncodings) {
    for (bool unicode : {true, false}) {
        SCOPED_TRACE(unicode ? "Unicode" : "ANSI");
        std::optional<Shortcut> s = ReadShortcut(lnk::Build(DecoySpec(unicode)));
        ASSERT_TRUE(s);
        EXPECT_EQ(U8(s->target), "C:\\Windows\\System32\\cmd.exe");
        EXPECT_EQ(U8(s->localPath), "C:\\Windows\\System32\\cmd.exe");
        EXPECT_EQ(U8(s->idListPath), "C:\\Windows\\System32\\cmd.exe");
        EXPECT_EQ(U8(s->relativePath), "..\\..\\..\\Windows\\System32\\cmd.exe");
        EXPECT_EQ(U8(s->workingDirectory), "");
        EXPECT_EQ(U8(s->arguments), "/c start x.vbs&start explorer \"Photos\"&exit");
        EXPECT_EQ(U8(s->iconLocation), "%SystemRoot%\\System32\\SHELL32.dll");
        EXPECT_EQ(U8(s->environmentTarget), "");
    }
}

TEST(ReadShortcut, WhereTheTargetComesFrom) {
    struct Case {
        const char* name;
        lnk::Spec spec;
        const char* target;
    };
    lnk::Spec unicodeInfo;
    unicodeInfo.linkInfo = lnk::LinkInfo{"E:\\???", "", u"E:\\\u00A0\\Документы\\", u"отчёт.docx"};
    lnk::Spec idListOnly;
    idListOnly.items = {lnk::MyComputerItem(), lnk::DriveItem("E:\\"),
                        lnk::FileItem("~1", u"\u00A0", true),
                        lnk::FileItem("WINDOW~1.VBS", u"WindowsServices.vbs", false, 3)};
    lnk::Spec shortNames;
    shortNames.items = {lnk::MyComputerItem(), lnk::DriveItem("D:\\"),
                        lnk::FileItem("SYS", u"", true, 0), lnk::FileItem("A.EXE", u"", false, 8)};
    lnk::Spec driveOnly;
    driveOnly.items = {lnk::MyComputerItem(), lnk::DriveItem("F:\\")};
    lnk::Spec lastNameOnly;
    lastNameOnly.items = {Bytes{0x14, 0x00, 0x1F, 0x50, 0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A,
                                0x69, 0x10, 0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D},
                          lnk::Item({0x74, 0x00, 0x01, 0x02}),
                          lnk::FileItem("X.VBS", u"x.vbs", false, 7)};
    lnk::Spec relativeOnly;
    relativeOnly.relativePath = u".\\sys\\x.exe";
    relativeOnly.arguments = u"-run";
    lnk::Spec envOnly;
    envOnly.environmentTarget = u"%windir%\\system32\\wscript.exe";
    envOnly.arguments = u"//B x.js";
    lnk::Spec both = DecoySpec(true);
    both.linkInfo = lnk::LinkInfo{"G:\\from link info.exe", "", std::nullopt, u""};
    lnk::Spec shortBoth = shortNames;
    shortBoth.linkInfo = both.linkInfo;
    const Case cases[] = {
        {"LinkInfo's Unicode base and suffix", unicodeInfo, "E:\\\u00A0\\Документы\\отчёт.docx"},
        {"the ID list's long names", idListOnly, "E:\\\u00A0\\WindowsServices.vbs"},
        {"the ID list's short names", shortNames, "D:\\SYS\\A.EXE"},
        {"a drive alone", driveOnly, "F:\\"},
        {"the last file entry after items of no path", lastNameOnly, "x.vbs"},
        {"the relative path", relativeOnly, ".\\sys\\x.exe"},
        {"nothing but the environment block", envOnly, ""},
        {"the ID list's long names before LinkInfo", both, "C:\\Windows\\System32\\cmd.exe"},
        {"LinkInfo before the ID list's short names", shortBoth, "G:\\from link info.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Shortcut> s = ReadShortcut(lnk::Build(c.spec));
        ASSERT_TRUE(s);
        EXPECT_EQ(U8(s->target), c.target);
    }
    std::optional<Shortcut> s = ReadShortcut(lnk::Build(envOnly));
    ASSERT_TRUE(s);
    EXPECT_EQ(U8(s->environmentTarget), "%windir%\\system32\\wscript.exe");
    EXPECT_EQ(U8(s->arguments), "//B x.js");
}

// Wine's shell counts each string's terminating zero in; the shell reads up to the first zero.
TEST(ReadShortcut, StringsEndAtTheirFirstZero) {
    for (bool unicode : {true, false}) {
        SCOPED_TRACE(unicode ? "Unicode" : "ANSI");
        lnk::Spec spec = DecoySpec(unicode);
        spec.arguments = std::u16string(u"/c start x.vbs\0", 15);
        spec.workingDirectory = std::u16string(u"E:\\sys\0hidden", 14);
        std::optional<Shortcut> s = ReadShortcut(lnk::Build(spec));
        ASSERT_TRUE(s);
        EXPECT_EQ(U8(s->arguments), "/c start x.vbs");
        EXPECT_EQ(U8(s->workingDirectory), "E:\\sys");
    }
}

TEST(ReadShortcut, AnsiTextIsWindows1251) {
    lnk::Spec spec;
    spec.linkInfo = lnk::LinkInfo{"E:\\\xCF\xE0\xEF\xEA\xE0\\\xB8.txt", "", std::nullopt, u""};
    spec.items = {lnk::MyComputerItem(), lnk::DriveItem("E:\\"),
                  lnk::FileItem("\xCF\xE0\xEF\xEA\xE0", u"", true, 0)};
    std::optional<Shortcut> s = ReadShortcut(lnk::Build(spec));
    ASSERT_TRUE(s);
    EXPECT_EQ(U8(s->localPath), "E:\\Папка\\ё.txt");
    EXPECT_EQ(U8(s->idListPath), "E:\\Папка");
}

TEST(ReadShortcut, NotAShortcut) {
    Bytes good = lnk::Build(DecoySpec(true));
    Bytes wrongSize = good;
    wrongSize[0] = 0x4D;
    Bytes wrongClass = good;
    wrongClass[4 + 15] = 0x47;
    for (const Bytes& b : {Bytes{}, Bytes(good.begin(), good.begin() + 0x4B), wrongSize, wrongClass,
                           Bytes(200, 0)}) {
        EXPECT_FALSE(ReadShortcut(b));
    }
}

// Every prefix of a full shortcut: never a crash, nothing before the header, and each field
// either empty or complete once its bytes are all there.
TEST(ReadShortcut, CutShortAtEveryByte) {
    lnk::Spec spec = DecoySpec(true);
    spec.linkInfo->unicodeBase = u"C:\\Windows\\System32\\cmd.exe";
    spec.environmentTarget = u"%windir%\\system32\\cmd.exe";
    Bytes full = lnk::Build(spec);
    std::optional<Shortcut> whole = ReadShortcut(full);
    ASSERT_TRUE(whole);
    EXPECT_EQ(U8(whole->environmentTarget), "%windir%\\system32\\cmd.exe");
    for (std::size_t size = 0; size <= full.size(); ++size) {
        SCOPED_TRACE(size);
        Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
        std::optional<Shortcut> s = ReadShortcut(cut);
        if (size < 0x4C) {
            EXPECT_FALSE(s);
            continue;
        }
        ASSERT_TRUE(s);
        for (auto field :
             {&Shortcut::relativePath, &Shortcut::workingDirectory, &Shortcut::arguments,
              &Shortcut::iconLocation, &Shortcut::environmentTarget, &Shortcut::localPath}) {
            EXPECT_TRUE((*s).*field == std::u16string() || (*s).*field == (*whole).*field);
        }
        EXPECT_TRUE(whole->idListPath.starts_with(s->idListPath));
    }
}

TEST(ReadShortcut, LyingSizes) {
    Bytes good = lnk::Build(DecoySpec(true));
    const std::size_t idList = 0x4C;
    const std::size_t idListSize = good[idList] | (good[idList + 1] << 8);
    const std::size_t linkInfo = idList + 2 + idListSize;
    struct Case {
        const char* name;
        std::size_t at;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"an ID list longer than the file", idList, {0xFF, 0xFF}},
        {"an item longer than its list", idList + 2, {0xF0, 0x00}},
        {"an item of size 1", idList + 2, {0x01, 0x00}},
        {"LinkInfo longer than the file", linkInfo, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"LinkInfo of size 0", linkInfo, {0x00, 0x00, 0x00, 0x00}},
        {"LinkInfo's header past its end", linkInfo + 4, {0xFF, 0x00, 0x00, 0x00}},
        {"LinkInfo's base path offset past its end", linkInfo + 16, {0xFF, 0xFF, 0x00, 0x00}},
        {"a base path without its zero", linkInfo + 16, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = good;
        std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(c.at));
        std::optional<Shortcut> s = ReadShortcut(b);
        ASSERT_TRUE(s);
    }
    // A string count past the end: the fields before it stay, it and those after are empty.
    Bytes b = good;
    std::size_t strings = linkInfo + (b[linkInfo] | (b[linkInfo + 1] << 8));
    std::size_t relCount = b[strings] | (b[strings + 1] << 8);
    std::size_t args = strings + 2 + 2 * relCount + 2;  // after the empty working folder
    b[args] = 0xFF;
    b[args + 1] = 0xFF;
    std::optional<Shortcut> s = ReadShortcut(b);
    ASSERT_TRUE(s);
    EXPECT_EQ(U8(s->relativePath), "..\\..\\..\\Windows\\System32\\cmd.exe");
    EXPECT_EQ(U8(s->arguments), "");
    EXPECT_EQ(U8(s->iconLocation), "");
    EXPECT_EQ(U8(s->target), "C:\\Windows\\System32\\cmd.exe");
    // An extra block that claims more than there is ends the blocks without a crash.
    Bytes env = lnk::Build(DecoySpec(true));
    env.resize(env.size() - 4);
    lnk::Put32(env, 0x400);
    lnk::Put32(env, 0xA0000001);
    s = ReadShortcut(env);
    ASSERT_TRUE(s);
    EXPECT_EQ(U8(s->environmentTarget), "");
}

// The reader feeds the resolver: a decoy's fields give the worm's files.
TEST(ReadShortcut, DecoyResolvesToItsPayload) {
    std::optional<Shortcut> s = ReadShortcut(lnk::Build(DecoySpec(true)));
    ASSERT_TRUE(s);
    LaunchedFiles files = ResolveLaunch(s->target, s->arguments, s->workingDirectory);
    EXPECT_EQ(files.run, std::vector<std::u16string>{u"x.vbs"});
    EXPECT_EQ(files.opened, std::vector<std::u16string>{u"Photos"});
}

}  // namespace
}  // namespace tarvalis

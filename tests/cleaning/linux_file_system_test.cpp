#include "platform/linux/linux_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <thread>

#include "drive_layout.h"
#include "support/temp_dir.h"
#include "support/text_print.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

// A drive E: on <temp>/drive, with <temp>/outside beside it for what must never be touched.
class LinuxFileSystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(drive());
        fs::create_directory(outside());
        BuildLayout(outside(), {FileNode("secret.txt", 2, ExecutableBytes(20000)),
                                FolderNode("dir"), FileNode("dir/keep.txt", 2)});
        map.Assign(u'E', drive());
    }
    fs::path drive() const { return temp.path() / "drive"; }
    fs::path outside() const { return temp.path() / "outside"; }

    // Everything outside the drive as it stands: names, sizes and stored attributes.
    std::map<std::string, std::pair<std::uintmax_t, std::uint32_t>> OutsideState() const {
        std::map<std::string, std::pair<std::uintmax_t, std::uint32_t>> state;
        for (auto& e : fs::recursive_directory_iterator(outside())) {
            auto size = e.is_regular_file() ? e.file_size() : 0;
            state[e.path().string()] = {size, StoredAttributes(e.path())};
        }
        return state;
    }

    std::map<std::u16string, DirEntry> List(std::u16string_view path, bool wantSize) {
        std::map<std::u16string, DirEntry> entries;
        auto listing = files.OpenListing(path, wantSize);
        EXPECT_NE(listing, nullptr);
        if (!listing) return entries;
        DirEntry e;
        while (listing->Next(e)) {
            EXPECT_FALSE(entries.count(e.name)) << N(e.name);
            entries[e.name] = e;
        }
        return entries;
    }

    TempDir temp;
    DriveMap map;
    LinuxFileSystem files{map};
};

TEST(FileNameMapping, RoundTripsEveryByteString) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"ascii", "Photos.2024", u"Photos.2024"},
        {"cyrillic", "ўжас", u"ўжас"},
        {"outside the BMP", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"stray bytes", "a\xFF\xFE", u"a\xDCFF\xDCFE"},
        {"cut sequence", "\xD0", u"\xDCD0"},
        {"overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"latin-1 name", "caf\xE9.lnk", u"caf\xDCE9.lnk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeFileName(c.bytes), c.text);
        auto back = EncodeFileName(c.text);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.bytes);
    }
}

TEST(FileNameMapping, RefusesTextNoListingGives) {
    // A backslash is listed escaped, so that it never splits a path, and has no path itself.
    EXPECT_EQ(DecodeFileName("..\\outside.lnk"), u"..\xDC5Coutside.lnk");
    struct Case {
        const char* what;
        std::u16string text;
    } cases[] = {
        {"escaped backslash", u"..\xDC5Coutside.lnk"},
        {"backslash", u"a\\b"},
        {"slash", u"a/b"},
        {"NUL", std::u16string(u"a\0b", 3)},
        {"lone high surrogate", u"a\xD800"},
        {"lone low surrogate below the escapes", u"\xDC41"},
        {"escapes of a valid sequence", u"\xDCC3\xDCA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(EncodeFileName(c.text).has_value());
    }
}

TEST_F(LinuxFileSystemTest, ComponentsMatchWithoutRegardToCaseExactNameFirst) {
    BuildLayout(drive(), {FolderNode("RECYCLER"), FileNode("RECYCLER/Inner.TXT", 2),
                          FileNode("a.txt"), FileNode("A.TXT"), FolderNode("Папка"),
                          FileNode("Папка/Файл.exe", 0, "0123456789")});
    EXPECT_EQ(files.GetAttributes(u"E:\\recycler\\inner.txt"), kAttrHidden);
    EXPECT_EQ(files.GetAttributes(u"e:\\Recycler"), kAttrDirectory);
    std::array<std::uint8_t, 4> bytes{};
    EXPECT_EQ(files.ReadAt(u"E:\\ПАПКА\\файл.EXE", 3, bytes), 4);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "3456");

    EXPECT_TRUE(files.DeleteFile(u"E:\\A.TXT"));
    EXPECT_FALSE(Exists(drive() / "A.TXT"));
    EXPECT_TRUE(Exists(drive() / "a.txt"));
    EXPECT_TRUE(files.DeleteFile(u"E:\\A.TXT"));  // now the other one, by its case
    EXPECT_FALSE(Exists(drive() / "a.txt"));
}

// Lookups that miss the exact name keep an index of a folder that has been quiet; any change
// of the folder's entries afterwards must be seen at once.
TEST_F(LinuxFileSystemTest, CaseLookupsSeeEveryChangeOfAQuietFolder) {
    BuildLayout(drive(), {FolderNode("RECYCLER", 2), FileNode("Desktop.INI", 4)});
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(files.GetAttributes(u"E:\\recycler"), kAttrDirectory | kAttrHidden);
    EXPECT_EQ(files.GetAttributes(u"E:\\desktop.ini"), kAttrSystem);
    EXPECT_FALSE(files.GetAttributes(u"E:\\autorun.inf").has_value());

    fs::rename(drive() / "RECYCLER", drive() / "old");
    BuildLayout(drive(), {FileNode("ReCycler", 2), FileNode("AUTORUN.INF", 1)});
    EXPECT_EQ(files.GetAttributes(u"E:\\recycler"), kAttrHidden);
    EXPECT_EQ(files.GetAttributes(u"E:\\autorun.inf"), kAttrReadOnly);
    EXPECT_TRUE(files.SetAttributes(u"E:\\autorun.inf", kAttrNormal));
    EXPECT_TRUE(files.DeleteFile(u"E:\\autorun.inf"));
    EXPECT_FALSE(files.GetAttributes(u"E:\\autorun.inf").has_value());
    EXPECT_FALSE(Exists(drive() / "AUTORUN.INF"));
}

TEST_F(LinuxFileSystemTest, NoPathReachesOutsideTheDrive) {
    BuildLayout(drive(),
                {FolderNode("sub"), FileNode("sub/x.txt"), LinkNode("out", outside().string()),
                 LinkNode("secret.exe", (outside() / "secret.txt").string()),
                 LinkNode("sub/up", "../.."), FileNode("..\\outside.lnk")});
    fs::copy_file(outside() / "secret.txt", temp.path() / "outside.lnk");
    const auto before = OutsideState();

    const char16_t* paths[] = {
        u"E:\\..\\outside\\secret.txt",
        u"E:\\..\\outside.lnk",
        u"E:\\sub\\..\\..\\outside.lnk",
        u"E:\\.\\sub\\x.txt",
        u"E:\\out\\secret.txt",
        u"E:\\out\\dir",
        u"E:\\out\\dir\\keep.txt",
        u"E:\\sub\\up\\outside\\secret.txt",
        u"E:\\sub\\\\x.txt",
        u"E:\\sub\\x.txt\\\\",
        u"E:sub\\x.txt",
        u"E:/sub/x.txt",
        u"E:\\sub/x.txt",
        u"Q:\\sub\\x.txt",
        u"E:\\..\xDC5Coutside.lnk",
        u"\\\\?\\E:\\sub\\x.txt",
        u"",
        u"E",
    };
    for (auto path : paths) {
        SCOPED_TRACE(N(path));
        EXPECT_EQ(files.OpenListing(path, true), nullptr);
        EXPECT_FALSE(files.GetAttributes(path).has_value());
        EXPECT_FALSE(files.SetAttributes(path, kAttrNormal));
        std::array<std::uint8_t, 7> bytes{};
        EXPECT_EQ(files.ReadAt(path, 12480, bytes), -1);
        EXPECT_FALSE(files.DeleteFile(path));
        EXPECT_FALSE(files.RemoveFolder(path));
    }
    // The links themselves are seen as links, cannot be read through, and are removed as links.
    EXPECT_EQ(files.GetAttributes(u"E:\\out"), kAttrReparsePoint);
    EXPECT_FALSE(files.SetAttributes(u"E:\\secret.exe", kAttrNormal));
    std::array<std::uint8_t, 7> bytes{};
    EXPECT_EQ(files.ReadAt(u"E:\\secret.exe", 12480, bytes), -1);
    EXPECT_EQ(files.OpenListing(u"E:\\out", false), nullptr);
    EXPECT_EQ(before, OutsideState());
    EXPECT_TRUE(files.RemoveFolder(u"E:\\out"));
    EXPECT_TRUE(files.DeleteFile(u"E:\\secret.exe"));
    EXPECT_TRUE(files.RemoveFolder(u"E:\\sub\\up"));
    EXPECT_FALSE(Exists(drive() / "out"));
    EXPECT_EQ(before, OutsideState());
    EXPECT_TRUE(Exists(temp.path() / "outside.lnk"));
    EXPECT_TRUE(Exists(drive() / "..\\outside.lnk"));
}

TEST_F(LinuxFileSystemTest, ListsEveryEntryWithFlagsAndSizesOnlyWhenAsked) {
    BuildLayout(drive(), {FolderNode("Photos", 2), FileNode("big.exe", 6, ExecutableBytes(12488)),
                          FileNode(".hidden"), LinkNode("link", "/etc"),
                          FileNode("bad\xFF.txt", 0, "abc"), FileNode("back\\slash.lnk")});
    auto entries = List(u"E:\\", true);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_TRUE(entries[u"Photos"].isFolder);
    EXPECT_FALSE(entries[u"Photos"].isLink);
    EXPECT_FALSE(entries[u"big.exe"].isFolder);
    EXPECT_EQ(entries[u"big.exe"].size, 12488u);
    EXPECT_TRUE(entries[u"link"].isLink);
    EXPECT_FALSE(entries[u"link"].isFolder);
    EXPECT_EQ(entries[u"bad\xDCFF.txt"].size, 3u);
    EXPECT_TRUE(entries.count(u"back\xDC5Cslash.lnk"));

    for (auto& [name, e] : List(u"E:", false)) {
        SCOPED_TRACE(N(name));
        EXPECT_EQ(e.size, 0u);
    }
    // Sized for some names only: those get their size, the others none.
    auto listing = files.OpenSizedListing(
        u"E:\\", [](std::u16string_view name) { return name.ends_with(u".exe"); });
    ASSERT_NE(listing, nullptr);
    int listed = 0;
    for (DirEntry e; listing->Next(e); ++listed) {
        SCOPED_TRACE(N(e.name));
        EXPECT_EQ(e.size, e.name == u"big.exe" ? 12488u : 0u);
        EXPECT_EQ(e.isFolder, e.name == u"Photos");
        EXPECT_EQ(e.isLink, e.name == u"link");
    }
    EXPECT_EQ(listed, 6);

    // The name that is not UTF-8 has a path by its listed name; the one with a backslash not.
    EXPECT_TRUE(files.DeleteFile(u"E:\\bad\xDCFF.txt"));
    EXPECT_FALSE(Exists(drive() / "bad\xFF.txt"));
    EXPECT_FALSE(files.DeleteFile(u"E:\\back\xDC5Cslash.lnk"));
    EXPECT_TRUE(Exists(drive() / "back\\slash.lnk"));
    EXPECT_EQ(files.OpenListing(u"E:\\big.exe", false), nullptr);
    EXPECT_EQ(files.OpenListing(u"E:\\missing", false), nullptr);
}

TEST_F(LinuxFileSystemTest, AttributesAreWineXattrAndWritePermission) {
    BuildLayout(drive(), {FileNode("plain"), FileNode("hidden", 2), FileNode("system", 4),
                          FileNode("all", 1 | 2 | 4 | 32), FolderNode("folder", 2 | 4),
                          FileNode("readonly", 1)});
    struct Case {
        const char16_t* path;
        std::uint32_t expected;
    } cases[] = {
        {u"E:\\plain", kAttrNormal},
        {u"E:\\hidden", kAttrHidden},
        {u"E:\\system", kAttrSystem},
        {u"E:\\all", kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive},
        {u"E:\\folder", kAttrDirectory | kAttrHidden | kAttrSystem},
        {u"E:\\readonly", kAttrReadOnly},
        {u"E:\\", kAttrDirectory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.path));
        EXPECT_EQ(files.GetAttributes(c.path), c.expected);
        if (std::u16string_view(c.path) == u"E:\\") continue;
        ASSERT_TRUE(files.SetAttributes(c.path, kAttrNormal));
        EXPECT_EQ(files.GetAttributes(c.path),
                  c.expected & kAttrDirectory ? kAttrDirectory : kAttrNormal);
    }
    // The xattr is gone and the owner may write again.
    EXPECT_EQ(::getxattr((drive() / "all").c_str(), "user.DOSATTRIB", nullptr, 0), -1);
    EXPECT_EQ(StoredAttributes(drive() / "readonly"), 0u);

    ASSERT_TRUE(files.SetAttributes(u"E:\\plain", kAttrHidden | kAttrReadOnly | kAttrDirectory));
    EXPECT_EQ(files.GetAttributes(u"E:\\plain"), kAttrHidden | kAttrReadOnly);
    char text[16] = {};
    EXPECT_EQ(::getxattr((drive() / "plain").c_str(), "user.DOSATTRIB", text, sizeof text), 3);
    EXPECT_STREQ(text, "0x2");

    // Samba's text form with its terminator reads too; a blob we cannot parse stores nothing.
    ASSERT_EQ(::setxattr((drive() / "hidden").c_str(), "user.DOSATTRIB", "0x22", 5, 0), 0);
    EXPECT_EQ(files.GetAttributes(u"E:\\hidden"), kAttrHidden | kAttrArchive);
    ASSERT_EQ(::setxattr((drive() / "hidden").c_str(), "user.DOSATTRIB", "\3\0\4\0", 4, 0), 0);
    EXPECT_EQ(files.GetAttributes(u"E:\\hidden"), kAttrNormal);
}

TEST_F(LinuxFileSystemTest, DeletesAsWindowsDoes) {
    BuildLayout(drive(), {FileNode("readonly.txt", 1), FolderNode("full"), FileNode("full/f"),
                          FolderNode("empty"), FolderNode("ro-empty", 1),
                          LinkNode("dirlink", outside().string()), FileNode("file")});
    EXPECT_FALSE(files.DeleteFile(u"E:\\readonly.txt"));
    ASSERT_TRUE(files.SetAttributes(u"E:\\readonly.txt", kAttrNormal));
    EXPECT_TRUE(files.DeleteFile(u"E:\\readonly.txt"));

    EXPECT_FALSE(files.DeleteFile(u"E:\\empty"));
    EXPECT_FALSE(files.RemoveFolder(u"E:\\full"));
    EXPECT_FALSE(files.RemoveFolder(u"E:\\file"));
    EXPECT_FALSE(files.RemoveFolder(u"E:\\ro-empty"));
    EXPECT_FALSE(files.RemoveFolder(u"E:\\"));
    EXPECT_FALSE(files.DeleteFile(u"E:\\"));
    EXPECT_TRUE(files.RemoveFolder(u"E:\\empty\\"));
    EXPECT_TRUE(files.RemoveFolder(u"E:\\DIRLINK"));
    EXPECT_TRUE(Exists(outside() / "dir" / "keep.txt"));
    EXPECT_FALSE(Exists(drive() / "empty"));
    EXPECT_FALSE(Exists(drive() / "dirlink"));
    EXPECT_TRUE(Exists(drive() / "full" / "f"));
}

TEST_F(LinuxFileSystemTest, ReadsOnlyRegularFilesAndReportsShortReads) {
    BuildLayout(drive(), {FileNode("short.exe", 0, "abcdefghij")});
    ASSERT_EQ(::mkfifo((drive() / "pipe.exe").c_str(), 0644), 0);
    std::array<std::uint8_t, 7> bytes{};
    EXPECT_EQ(files.ReadAt(u"E:\\short.exe", 5, bytes), 5);
    EXPECT_EQ(files.ReadAt(u"E:\\short.exe", 100, bytes), 0);
    EXPECT_EQ(files.ReadAt(u"E:\\pipe.exe", 0, bytes), -1);  // would block if opened
    EXPECT_EQ(files.ReadAt(u"E:\\", 0, bytes), -1);
}

TEST_F(LinuxFileSystemTest, PathsKeepWithinTheLongestWindowsPath) {
    const std::string longest(255, 'n');  // the longest Linux name, 255 UTF-16 units here
    BuildLayout(drive(), {FileNode(longest, 2), FolderNode("d")});
    EXPECT_EQ(files.GetAttributes(u"E:\\" + std::u16string(255, u'n')), kAttrHidden);

    // A tree deeper than the longest path: the deepest folders cannot be reached.
    std::string rel = "d";
    std::u16string path = u"E:\\d";
    while (path.size() + 4 <= kMaxPathLength) {
        rel += "/sub";
        path += u"\\sub";
        BuildLayout(drive(), {FolderNode(rel)});
    }
    EXPECT_NE(files.OpenListing(path, false), nullptr);
    BuildLayout(drive(), {FolderNode(rel + "/deeper")});
    EXPECT_EQ(files.OpenListing(path + u"\\deeper", false), nullptr);
}

TEST_F(LinuxFileSystemTest, VanishedDriveFailsEveryCall) {
    BuildLayout(drive(), {FileNode("f")});
    map.Remove(u'E');
    EXPECT_FALSE(files.GetAttributes(u"E:\\f").has_value());
    map.Assign(u'E', temp.path() / "gone");
    EXPECT_EQ(files.OpenListing(u"E:\\", false), nullptr);
    EXPECT_FALSE(files.DeleteFile(u"E:\\f"));
}

}  // namespace
}  // namespace tarvalis::test

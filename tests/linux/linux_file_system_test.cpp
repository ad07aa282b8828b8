#include "platform/linux/linux_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "support/drive_layout.h"
#include "support/temp_dir.h"
#include "support/text_print.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

// Takes the /proc way for attributes and modes while it lives.
struct ForceProcPaths {
    ForceProcPaths() { ForceProcPathsForTesting(true); }
    ~ForceProcPaths() { ForceProcPathsForTesting(false); }
    ForceProcPaths(const ForceProcPaths&) = delete;
    ForceProcPaths& operator=(const ForceProcPaths&) = delete;
};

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

    // Every operation on a path that leaves the drive, or names a link, fails or acts on the
    // link alone; nothing outside changes.
    void ExpectNoPathReachesOutside() {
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
            EXPECT_FALSE(files.MoveWithinDrive(path, u"E:\\moved"));
            EXPECT_FALSE(files.MoveWithinDrive(u"E:\\sub\\x.txt", path));
        }
        EXPECT_FALSE(Exists(drive() / "moved"));
        EXPECT_TRUE(Exists(drive() / "sub" / "x.txt"));
        // The links themselves are seen as links, cannot be read through, and are removed as links;
        // a link to anywhere outside the drive is a link to a file, whatever stands there.
        EXPECT_EQ(files.GetAttributes(u"E:\\out"), kAttrReparsePoint);
        EXPECT_EQ(files.GetAttributes(u"E:\\secret.exe"), kAttrReparsePoint);
        EXPECT_FALSE(files.SetAttributes(u"E:\\secret.exe", kAttrNormal));
        std::array<std::uint8_t, 7> bytes{};
        EXPECT_EQ(files.ReadAt(u"E:\\secret.exe", 12480, bytes), -1);
        EXPECT_EQ(files.OpenListing(u"E:\\out", false), nullptr);
        EXPECT_EQ(before, OutsideState());
        EXPECT_FALSE(files.RemoveFolder(u"E:\\out"));
        EXPECT_TRUE(files.DeleteFile(u"E:\\out"));
        EXPECT_TRUE(files.DeleteFile(u"E:\\secret.exe"));
        EXPECT_TRUE(files.DeleteFile(u"E:\\sub\\up"));
        EXPECT_FALSE(Exists(drive() / "out"));
        EXPECT_EQ(before, OutsideState());
        EXPECT_TRUE(Exists(temp.path() / "outside.lnk"));
        EXPECT_TRUE(Exists(drive() / "..\\outside.lnk"));
    }

    // Attributes read and written as Wine keeps them, with read-only in the write permission.
    void ExpectWineAttributes() {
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

        ASSERT_TRUE(
            files.SetAttributes(u"E:\\plain", kAttrHidden | kAttrReadOnly | kAttrDirectory));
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
    ExpectNoPathReachesOutside();
}

TEST_F(LinuxFileSystemTest, NoPathReachesOutsideTheDriveWhileItsRootIsListed) {
    auto listing = files.OpenListing(u"E:\\", false);
    ASSERT_NE(listing, nullptr);
    ExpectNoPathReachesOutside();
}

TEST_F(LinuxFileSystemTest, NoPathReachesOutsideTheDriveTheProcWay) {
    ForceProcPaths force;
    ExpectNoPathReachesOutside();
}

TEST_F(LinuxFileSystemTest, ListsEveryEntryWithFlagsAndSizesOnlyWhenAsked) {
    BuildLayout(drive(), {FolderNode("Photos", 2), FileNode("big.exe", 6, ExecutableBytes(12488)),
                          FileNode(".hidden"), LinkNode("link", "Photos"), LinkNode("etc", "/etc"),
                          FileNode("bad\xFF.txt", 0, "abc"), FileNode("back\\slash.lnk")});
    auto entries = List(u"E:\\", true);
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_TRUE(entries[u"Photos"].isFolder);
    EXPECT_FALSE(entries[u"Photos"].isLink);
    EXPECT_FALSE(entries[u"big.exe"].isFolder);
    EXPECT_EQ(entries[u"big.exe"].size, 12488u);
    EXPECT_TRUE(entries[u"link"].isLink);
    EXPECT_TRUE(entries[u"link"].isFolder) << "a link to a folder lists as a folder";
    EXPECT_TRUE(entries[u"etc"].isLink);
    EXPECT_FALSE(entries[u"etc"].isFolder) << "one outside the drive as a link to a file";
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
        EXPECT_EQ(e.isFolder, e.name == u"Photos" || e.name == u"link");
        EXPECT_EQ(e.isLink, e.name == u"link" || e.name == u"etc");
    }
    EXPECT_EQ(listed, 7);

    // The name that is not UTF-8 has a path by its listed name; the one with a backslash not.
    EXPECT_TRUE(files.DeleteFile(u"E:\\bad\xDCFF.txt"));
    EXPECT_FALSE(Exists(drive() / "bad\xFF.txt"));
    EXPECT_FALSE(files.DeleteFile(u"E:\\back\xDC5Cslash.lnk"));
    EXPECT_TRUE(Exists(drive() / "back\\slash.lnk"));
    EXPECT_EQ(files.OpenListing(u"E:\\big.exe", false), nullptr);
    EXPECT_EQ(files.OpenListing(u"E:\\missing", false), nullptr);
}

TEST_F(LinuxFileSystemTest, AttributesAreWineXattrAndWritePermission) {
    ExpectWineAttributes();
}

TEST_F(LinuxFileSystemTest, AttributesAreWineXattrAndWritePermissionWhileTheRootIsListed) {
    auto listing = files.OpenListing(u"E:\\", false);
    ASSERT_NE(listing, nullptr);
    ExpectWineAttributes();
}

TEST_F(LinuxFileSystemTest, AttributesAreWineXattrAndWritePermissionTheProcWay) {
    ForceProcPaths force;
    ExpectWineAttributes();
}

TEST_F(LinuxFileSystemTest, DeletesAsWindowsDoes) {
    BuildLayout(drive(),
                {FileNode("readonly.txt", 1), FolderNode("full"), FileNode("full/f"),
                 FolderNode("empty"), FolderNode("ro-empty", 1), LinkNode("dirlink", "full"),
                 LinkNode("outlink", outside().string()), FileNode("file")});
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
    EXPECT_FALSE(files.DeleteFile(u"E:\\dirlink"));
    EXPECT_TRUE(files.RemoveFolder(u"E:\\DIRLINK"));
    EXPECT_FALSE(files.RemoveFolder(u"E:\\outlink"));
    EXPECT_TRUE(files.DeleteFile(u"E:\\outlink"));
    EXPECT_TRUE(Exists(outside() / "dir" / "keep.txt"));
    EXPECT_FALSE(Exists(drive() / "empty"));
    EXPECT_FALSE(Exists(drive() / "dirlink"));
    EXPECT_FALSE(Exists(drive() / "outlink"));
    EXPECT_TRUE(Exists(drive() / "full" / "f"));
}

TEST_F(LinuxFileSystemTest, MovesWithinTheDriveAndNeverReplaces) {
    BuildLayout(drive(),
                {FolderNode("h", 2 | 4), FileNode("h/a.txt", 2, "a"), FolderNode("h/Photos", 2),
                 FileNode("h/Photos/p.jpg", 0, "jpeg"), FileNode("h/b.txt", 0, "held"),
                 FileNode("b.txt", 0, "root's"), FileNode("h/C.txt", 0, "held"),
                 FileNode("c.TXT", 0, "root's"), FileNode("h/dir", 0, "a file"), FolderNode("dir"),
                 LinkNode("h/out", outside().string()), LinkNode("escape", outside().string())});
    const auto before = OutsideState();
    // A file and a folder with what it holds come up under their own names, attributes kept.
    EXPECT_TRUE(files.MoveWithinDrive(u"E:\\h\\a.txt", u"E:\\a.txt"));
    EXPECT_EQ(ReadAll(drive() / "a.txt"), "a");
    EXPECT_EQ(files.GetAttributes(u"E:\\a.txt"), kAttrHidden);
    EXPECT_TRUE(files.MoveWithinDrive(u"E:\\H\\photos", u"E:\\Photos"));
    EXPECT_EQ(ReadAll(drive() / "Photos" / "p.jpg"), "jpeg");
    EXPECT_FALSE(Exists(drive() / "h" / "Photos"));
    // A name taken, in the same letter case or another, by a file or a folder: nothing moves.
    struct Case {
        const char16_t* from;
        const char16_t* to;
    } taken[] = {
        {u"E:\\h\\b.txt", u"E:\\b.txt"}, {u"E:\\h\\C.txt", u"E:\\C.txt"},
        {u"E:\\h\\dir", u"E:\\DIR"},     {u"E:\\h\\missing", u"E:\\missing"},
        {u"E:\\h\\b.txt", u"F:\\b.txt"}, {u"E:\\h\\b.txt", u"E:\\escape\\b.txt"},
        {u"E:\\h", u"E:\\h\\b.txt\\h"},  {u"E:\\", u"E:\\root"},
    };
    for (const auto& c : taken) {
        SCOPED_TRACE(N(c.from) + " -> " + N(c.to));
        EXPECT_FALSE(files.MoveWithinDrive(c.from, c.to));
    }
    EXPECT_EQ(ReadAll(drive() / "b.txt"), "root's");
    EXPECT_EQ(ReadAll(drive() / "h" / "b.txt"), "held");
    EXPECT_EQ(ReadAll(drive() / "c.TXT"), "root's");
    EXPECT_EQ(ReadAll(drive() / "h" / "C.txt"), "held");
    EXPECT_FALSE(Exists(drive() / "C.txt"));
    // A link moves as the link; where it points is not looked at.
    EXPECT_TRUE(files.MoveWithinDrive(u"E:\\h\\out", u"E:\\out"));
    EXPECT_EQ(fs::read_symlink(drive() / "out"), outside());
    EXPECT_EQ(before, OutsideState());
}

// A read-only folder is a folder without write permission; Windows moves entries out of it,
// and moves it, all the same. As a normal user each gets its write bit for the move alone.
TEST_F(LinuxFileSystemTest, MovesOutOfReadOnlyFoldersAndPutsTheirModesBack) {
    BuildLayout(drive(), {FolderNode("h", 1 | 2), FileNode("h/a.txt", 1, "a"),
                          FolderNode("h/sub", 1), FileNode("h/sub/x", 0, "x")});
    auto mode = [&](const char* relative) {
        struct stat st {};
        EXPECT_EQ(::lstat((drive() / relative).c_str(), &st), 0) << relative;
        return st.st_mode & 07777;
    };
    const mode_t holder = mode("h"), sub = mode("h/sub");
    ASSERT_EQ(holder & 0222, 0u);
    ASSERT_EQ(sub & 0222, 0u);
    EXPECT_TRUE(files.MoveWithinDrive(u"E:\\h\\a.txt", u"E:\\a.txt"));
    EXPECT_TRUE(files.MoveWithinDrive(u"E:\\h\\sub", u"E:\\sub"));
    EXPECT_EQ(ReadAll(drive() / "a.txt"), "a");
    EXPECT_EQ(ReadAll(drive() / "sub" / "x"), "x");
    EXPECT_FALSE(Exists(drive() / "h" / "sub"));
    EXPECT_EQ(mode("h"), holder);
    EXPECT_EQ(mode("sub"), sub);
    EXPECT_EQ(files.GetAttributes(u"E:\\sub"), kAttrDirectory | kAttrReadOnly);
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

// Descriptors of this process that stand for the folder at path.
int DescriptorsOf(const fs::path& path) {
    int count = 0;
    for (auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(e.path(), error) == path) ++count;
    }
    return count;
}

TEST_F(LinuxFileSystemTest, AListedRootFollowsTheDriveMap) {
    BuildLayout(drive(), {FileNode("first", 2)});
    const fs::path other = temp.path() / "other";
    fs::create_directory(other);
    BuildLayout(other, {FileNode("second", 4)});
    auto listing = files.OpenListing(u"E:\\", false);
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(files.GetAttributes(u"E:\\first"), kAttrHidden);

    map.Assign(u'E', other);
    EXPECT_FALSE(files.GetAttributes(u"E:\\first").has_value());
    EXPECT_EQ(files.GetAttributes(u"E:\\second"), kAttrSystem);
    EXPECT_TRUE(files.SetAttributes(u"E:\\second", kAttrNormal));
    EXPECT_EQ(StoredAttributes(other / "second"), 0u);
    EXPECT_EQ(StoredAttributes(drive() / "first"), kAttrHidden);

    map.Remove(u'E');
    EXPECT_FALSE(files.GetAttributes(u"E:\\second").has_value());
    EXPECT_EQ(files.OpenListing(u"E:\\", false), nullptr);
}

TEST_F(LinuxFileSystemTest, AListedRootMovedAwayOrReplacedIsLeft) {
    BuildLayout(drive(), {FileNode("f", 2), FolderNode("sub"), FileNode("sub/g", 2)});
    auto listing = files.OpenListing(u"E:\\", false);
    ASSERT_NE(listing, nullptr);
    auto inner = files.OpenListing(u"E:\\sub", false);
    ASSERT_NE(inner, nullptr);

    // Unplugged: the folder is no longer where the drive map says, and every call fails.
    const fs::path moved = temp.path() / "moved";
    fs::rename(drive(), moved);
    EXPECT_FALSE(files.GetAttributes(u"E:\\f").has_value());
    EXPECT_FALSE(files.SetAttributes(u"E:\\f", kAttrNormal));
    EXPECT_FALSE(files.SetAttributes(u"E:\\sub\\g", kAttrNormal));
    EXPECT_FALSE(files.DeleteFile(u"E:\\f"));
    EXPECT_EQ(files.OpenListing(u"E:\\sub", false), nullptr);
    std::array<std::uint8_t, 1> byte{};
    EXPECT_EQ(files.ReadAt(u"E:\\f", 0, byte), -1);

    // Another stick at the same place: calls reach it, never the one still listed.
    fs::create_directory(drive());
    BuildLayout(drive(), {FileNode("f", 4), FolderNode("sub"), FileNode("sub/g", 4)});
    EXPECT_EQ(files.GetAttributes(u"E:\\f"), kAttrSystem);
    EXPECT_TRUE(files.SetAttributes(u"E:\\f", kAttrNormal));
    EXPECT_TRUE(files.SetAttributes(u"E:\\sub\\g", kAttrNormal));
    EXPECT_TRUE(files.DeleteFile(u"E:\\f"));
    EXPECT_EQ(StoredAttributes(drive() / "sub" / "g"), 0u);
    EXPECT_FALSE(Exists(drive() / "f"));
    EXPECT_EQ(StoredAttributes(moved / "f"), kAttrHidden);
    EXPECT_EQ(StoredAttributes(moved / "sub" / "g"), kAttrHidden);

    // The listings opened before go on over what they opened.
    std::set<std::u16string> names;
    DirEntry e;
    while (listing->Next(e)) names.insert(e.name);
    EXPECT_EQ(names, (std::set<std::u16string>{u"f", u"sub"}));
    EXPECT_TRUE(inner->Next(e));
    EXPECT_EQ(e.name, u"g");
}

TEST_F(LinuxFileSystemTest, AListedRootRemovedAndMadeAnewIsLeft) {
    BuildLayout(drive(), {FileNode("old", 2)});
    auto listing = files.OpenListing(u"E:\\", false);
    ASSERT_NE(listing, nullptr);
    fs::remove_all(drive());
    EXPECT_FALSE(files.GetAttributes(u"E:\\old").has_value());
    // Made again at once: the new folder is reached, not the removed one still held.
    fs::create_directory(drive());
    BuildLayout(drive(), {FileNode("new", 2)});
    EXPECT_EQ(files.GetAttributes(u"E:\\new"), kAttrHidden);
    EXPECT_TRUE(files.SetAttributes(u"E:\\new", kAttrNormal));
    EXPECT_EQ(StoredAttributes(drive() / "new"), 0u);
    auto again = files.OpenListing(u"E:\\", false);
    ASSERT_NE(again, nullptr);
    DirEntry e;
    ASSERT_TRUE(again->Next(e));
    EXPECT_EQ(e.name, u"new");
}

TEST_F(LinuxFileSystemTest, TheRootIsLetGoWithItsLastListing) {
    BuildLayout(drive(), {FolderNode("sub"), FileNode("sub/f", 2), FileNode("g", 2)});
    const fs::path root = fs::canonical(drive());
    EXPECT_EQ(DescriptorsOf(root), 0);
    {
        auto listing = files.OpenListing(u"E:\\", false);
        ASSERT_NE(listing, nullptr);
        auto inner = files.OpenListing(u"E:\\sub\\", false);
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(DescriptorsOf(root), 2) << "the root listing's own, and one held for both";
        EXPECT_EQ(files.GetAttributes(u"E:\\sub\\f"), kAttrHidden);
        EXPECT_TRUE(files.SetAttributes(u"E:\\g", kAttrNormal));
        listing.reset();
        EXPECT_EQ(DescriptorsOf(root), 1) << "held for the inner listing";
    }
    EXPECT_EQ(DescriptorsOf(root), 0) << "an idle drive can be unmounted";
    EXPECT_EQ(files.GetAttributes(u"E:\\sub\\f"), kAttrHidden);
    EXPECT_EQ(DescriptorsOf(root), 0);
}

}  // namespace
}  // namespace tarvalis::test

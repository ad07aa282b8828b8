// What a clean does where a desktop user's stick differs from a root-owned test folder: folders
// and entries held read-only by their permission bits, other file systems mounted inside the
// drive, symbolic links at the worm's names, and a file system that keeps attributes where
// Linux cannot reach them. Every table here passes as root and as a normal user.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>

#include "clean_fixture.h"
#include "support/test_mount.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t R = kAttrReadOnly, H = kAttrHidden, S = kAttrSystem;

// Windows empties a read-only folder (its read-only bit guards nothing inside it); here that
// bit is the folder's missing write permission, which a normal user must get past.
TEST_F(CleanTest, ReadOnlyFoldersAreEmptiedAsWindowsEmptiesThem) {
    struct Case {
        const char* what;
        std::vector<Node> nodes;
        std::vector<const char*> gone, kept;
        int folders, files, viruses, junk;
    } cases[] = {
        {"a read-only RECYCLER with read-only content",
         {FolderNode("RECYCLER", R | H | S), FolderNode("RECYCLER/S-1-5", R | H),
          FileNode("RECYCLER/S-1-5/worm.exe", R | H | S), FileNode("RECYCLER/x.dat", R)},
         {"RECYCLER"},
         {},
         0,
         0,
         0,
         1},
        {"a read-only FOUND.000",
         {FolderNode("FOUND.000", R | H), FileNode("FOUND.000/FILE0000.CHK", R | H),
          FolderNode("FOUND.000/sub", R), FileNode("FOUND.000/sub/FILE0001.CHK", R)},
         {"FOUND.000"},
         {},
         0,
         0,
         0,
         1},
        {"an infected exe in read-only folders",
         {FolderNode("Music", R), FolderNode("Music/deep", R),
          FileNode("Music/deep/setup.exe", R | H, ExecutableBytes(20000)),
          FileNode("Music/deep/song.mp3", R)},
         {"Music/deep/setup.exe"},
         {"Music/deep", "Music/deep/song.mp3"},
         0,
         0,
         1,
         0},
        {"hidden read-only root entries",
         {FolderNode("Photos", R | H | S), FileNode("Photos/cat.jpg", H),
          FileNode("thesis.doc", R | H)},
         {},
         {"Photos/cat.jpg"},
         1,
         1,
         0,
         0},
        {"a read-only holder folder with read-only entries",
         {FolderNode("\u00A0", R | H | S), FolderNode("\u00A0/Docs", R | H),
          FileNode("\u00A0/Docs/cv.doc", R), FileNode("\u00A0/a.txt", R | H)},
         {"\u00A0"},
         {"Docs/cv.doc", "a.txt"},
         1,
         1,
         0,
         0},
        {"a decoy in a read-only root entry's place",
         {FileNode("Photos.lnk", R | H | S)},
         {"Photos.lnk"},
         {},
         0,
         0,
         1,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveTree(drive());
        std::filesystem::create_directory(drive());
        program.counters = {};
        program.settings.RemoveFoundFolders = 1;
        Layout(c.nodes);
        Run();
        for (auto gone : c.gone) EXPECT_FALSE(Has(gone)) << gone;
        for (auto kept : c.kept) EXPECT_TRUE(Has(kept)) << kept;
        EXPECT_EQ(Log(), FinalLog(c.folders, c.files, c.viruses, c.junk));
        // Below the root only deletions happen: what stays keeps its attributes.
        if (Has("Music/deep")) {
            EXPECT_EQ(Stored("Music/deep"), R);
            EXPECT_EQ(Stored("Music/deep/song.mp3"), R);
        }
        // A root entry counted as restored is visible, writable and counted once only.
        for (auto root : {"Photos", "thesis.doc", "Music"})
            if (Has(root)) {
                EXPECT_EQ(Stored(root), 0u) << root;
            }
        program.counters = {};
        Run();
        EXPECT_EQ(Log(), FinalLog(0, 0, 0, 0)) << "a second clean finds nothing more";
    }
}

TEST_F(CleanTest, AHiddenEntryWhoseResetFailsIsNotCountedAsRestored) {
    Layout({FolderNode("Photos", H), FileNode("thesis.doc", H | R), FileNode("notes.txt", H)});
    files.unsettable = {u"E:\\Photos", u"E:\\thesis.doc"};
    Run();
    EXPECT_EQ(Log(), FinalLog(0, 1, 0, 0));
    EXPECT_EQ(Stored("Photos"), H);
    EXPECT_EQ(Stored("thesis.doc"), H | R);
    EXPECT_EQ(Stored("notes.txt"), 0u);
}

// A worm's files at mode 0000, owned by the user who cleans: their attributes cannot be read
// until the owner may read them again, which the reset gives back as it gives the write bit.
TEST_F(CleanTest, WormFilesTheirOwnerMayNotReadAreDeleted) {
    Layout({FileNode("autorun.inf", H | S, "[autorun]"), FileNode("Photos.lnk", 0, "decoy"),
            FileNode("secret.txt", H, "mine")});
    for (auto name : {"autorun.inf", "Photos.lnk", "secret.txt"})
        ASSERT_EQ(::chmod((drive() / name).c_str(), 0), 0) << name;
    std::vector<CleanRecord> records;
    program.cleanObserver = [&](const CleanRecord& r) { records.push_back(r); };
    Run();
    for (auto gone : {"autorun.inf", "Photos.lnk"}) EXPECT_FALSE(Has(gone)) << gone;
    // A user's own file is reset, readable by its owner again, and kept.
    EXPECT_EQ(Stored("secret.txt"), 0u);
    EXPECT_EQ(fs::status(drive() / "secret.txt").permissions() & fs::perms::owner_all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Whether it counts as restored depends on whether its hidden bit could be read before
    // (root may read it; its owner may not): the deletions count either way.
    EXPECT_EQ(counters().virusesRemoved, 2);
    int deleted = 0;
    for (const auto& r : records) deleted += r.action == CleanAction::Deleted && r.succeeded;
    EXPECT_EQ(deleted, 2) << "each recorded as deleted";
}

// Links at the worm's names to entries of the drive, as Windows treats them: a link to a
// folder is a folder that is a reparse point, a link to a file is a file; only ever removed as
// links.
TEST_F(CleanTest, LinksAtTheWormsNamesActAsOnWindows) {
    Layout({FolderNode("music"), FileNode("music/song.mp3", H), FileNode("tool.txt", 0, "tool"),
            LinkNode("napulj", "tool.txt"), LinkNode("rednuht", "music"),
            LinkNode("Music.lnk", "./music"), LinkNode("Song.lnk", "music/../tool.txt"),
            LinkNode("Album", "music"), LinkNode("run.exe", "tool.txt")});
    Run();
    // A folder removal cannot list a file, so napulj stays; the file deletion refuses a folder,
    // so Music.lnk stays. rednuht is removed as a link to a folder, Song.lnk as a decoy file.
    for (auto kept : {"napulj", "Music.lnk", "Album", "run.exe"}) EXPECT_TRUE(Has(kept)) << kept;
    for (auto gone : {"rednuht", "Song.lnk"}) EXPECT_FALSE(Has(gone)) << gone;
    EXPECT_EQ(Log(), FinalLog(0, 0, 2, 0));
    EXPECT_TRUE(Has("music/song.mp3"));
    EXPECT_EQ(Stored("music/song.mp3"), H) << "nothing is reached through a link";
    EXPECT_EQ(ReadAll(drive() / "tool.txt"), "tool");
    for (const auto& call : files.calls) EXPECT_NE(call.op, FaultyFileSystem::Op::ReadAt);
}

// Another file system mounted inside the drive is another place, as a mounted folder is a
// reparse point on Windows: never entered, emptied, reset, read or deleted.
TEST_F(CleanTest, MountsInsideTheDriveAreNeverEntered) {
    BuildLayout(outside(),
                {FolderNode("junk"), FileNode("junk/keep.txt", R | H),
                 FileNode("junk/worm.exe", H, ExecutableBytes(20000)), FolderNode("media", H | S),
                 FileNode("media/film.avi", H), FileNode("infected.exe", 0, ExecutableBytes(20000)),
                 FolderNode("found"), FileNode("found/FILE0000.CHK")});
    Layout({FolderNode("RECYCLER", H), FolderNode("RECYCLER/mnt"), FileNode("RECYCLER/x.dat"),
            FolderNode("Media"), FolderNode("Music"), FolderNode("Music/deep"),
            FileNode("Music/deep/setup.exe", 0, ExecutableBytes(20000)),
            FileNode("bound.exe", 0, "x"), FolderNode("FOUND.000")});
    program.settings.RemoveFoundFolders = 1;
    std::vector<TestMount> mounts;
    mounts.push_back(TestMount::Bind(outside() / "junk", drive() / "RECYCLER/mnt"));
    if (!mounts.back().mounted()) GTEST_SKIP() << mounts.back().why();
    mounts.push_back(TestMount::Bind(outside() / "media", drive() / "Media"));
    mounts.push_back(TestMount::Bind(outside() / "junk", drive() / "Music/deep"));
    mounts.push_back(TestMount::Bind(outside() / "infected.exe", drive() / "bound.exe"));
    mounts.push_back(TestMount::Bind(outside() / "found", drive() / "FOUND.000"));
    for (const auto& m : mounts) ASSERT_TRUE(m.mounted()) << m.why();
    const auto before = TreeState(outside());

    Run();
    EXPECT_EQ(TreeState(outside()), before);
    // RECYCLER loses what is its own and stays with the mount in it; nothing else is counted.
    EXPECT_FALSE(Has("RECYCLER/x.dat"));
    for (auto kept : {"RECYCLER/mnt/keep.txt", "Media/film.avi", "Music/deep/worm.exe", "bound.exe",
                      "FOUND.000/FILE0000.CHK"})
        EXPECT_TRUE(Has(kept)) << kept;
    EXPECT_EQ(Log(), FinalLog(0, 0, 0, 0));
    EXPECT_EQ(Stored("RECYCLER"), 0u) << "the drive's own folder is reset";
    // The file bound in from elsewhere is not the drive's to read.
    std::array<std::uint8_t, 7> bytes{};
    EXPECT_EQ(real.ReadAt(u"E:\\bound.exe", 12480, bytes), -1);
    EXPECT_EQ(real.GetAttributes(u"E:\\Media"), kAttrReparsePoint | kAttrDirectory);
    EXPECT_EQ(real.OpenListing(u"E:\\Media", false), nullptr);
    EXPECT_EQ(real.OpenListing(u"E:\\Media\\", false), nullptr);
    EXPECT_FALSE(real.GetAttributes(u"E:\\Media\\film.avi").has_value());
}

TEST_F(CleanTest, ADriveThatKeepsAttributesOutOfReachSaysSoBeforeTheClosingLine) {
    const std::u16string notice =
        u"Файловая система этого носителя не даёт Linux менять атрибуты файлов: скрытые файлы "
        u"могут остаться скрытыми в Windows.";
    struct Case {
        const char* what;
        std::vector<Node> nodes;
        int files, junk;
    } cases[] = {
        {"a clean drive", {}, 0, 0},
        {"junk and a hidden file", {FileNode("desktop.ini", H | S), FileNode("a.doc", H)}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveTree(drive());
        std::filesystem::create_directory(drive());
        program.counters = {};
        windows.reports.clear();
        Layout(c.nodes);
        files.attributesChangeable = false;
        Run();
        auto expected = FinalLog(0, c.files, 0, c.junk);
        expected.insert(expected.end() - 2, notice);
        EXPECT_EQ(Log(), expected);
        // The reports themselves are as on any drive.
        EXPECT_EQ(windows.reports.back(), Report(0, c.files, 0, c.junk));
    }
    // A drive whose attributes can change (this one, really) shows no such line.
    files.attributesChangeable.reset();
    RemoveTree(drive());
    std::filesystem::create_directory(drive());
    program.counters = {};
    Run();
    EXPECT_EQ(Log(), FinalLog(0, 0, 0, 0));
}

TEST_F(CleanTest, ARamfsDriveIsOneWhoseAttributesCannotChange) {
    auto mount = TestMount::Ramfs(drive());
    if (!mount.mounted()) GTEST_SKIP() << mount.why();
    Layout({FileNode("a.doc"), FolderNode("Docs")});
    EXPECT_FALSE(real.CanChangeAttributes(u"E:"));
    EXPECT_EQ(real.GetAttributes(u"E:\\a.doc"), kAttrNormal);
    EXPECT_FALSE(real.SetAttributes(u"E:\\a.doc", kAttrHidden));
    EXPECT_TRUE(real.SetAttributes(u"E:\\a.doc", kAttrReadOnly));
    EXPECT_EQ(real.GetAttributes(u"E:\\a.doc"), kAttrReadOnly);
    EXPECT_TRUE(real.SetAttributes(u"E:\\a.doc", kAttrNormal));
    map.Assign(u'F', outside());
    EXPECT_TRUE(real.CanChangeAttributes(u"F:"));
    Run();
    EXPECT_EQ(Log().size(), 9u);
    EXPECT_EQ(Log()[6].substr(0, 17), u"Файловая система ");
}

}  // namespace
}  // namespace tarvalis::test

#include <gtest/gtest.h>

#include "clean_fixture.h"

namespace tarvalis::test {
namespace {

constexpr std::uint32_t R = kAttrReadOnly, H = kAttrHidden, S = kAttrSystem;

class HostileDriveTest : public CleanTest {
  protected:
    HostileDriveTest() {
        BuildLayout(outside(), {FolderNode("docs", H), FileNode("docs/thesis.doc", H | R),
                                FileNode("docs/infected.exe", H, ExecutableBytes(20000)),
                                FolderNode("docs/sub"), FileNode("docs/sub/note.lnk", H),
                                FileNode("file.exe", R | H, ExecutableBytes(20000))});
    }
    std::string Out(const char* relative) const { return (outside() / relative).string(); }
};

// Links at the root and deep down, named as every rule would act on them: each link is
// treated as the link itself, and nothing it points to changes.
TEST_F(HostileDriveTest, LinksOutOfTheDriveAreNeverFollowed) {
    program.settings.RemoveFoundFolders = 1;
    Layout({LinkNode("recycler", Out("docs")), LinkNode("autorun.inf", Out("file.exe")),
            FolderNode("$recycle.bin"), LinkNode("$recycle.bin/S-1", Out("docs")),
            LinkNode("$recycle.bin/f", Out("file.exe")), LinkNode("Report.lnk", Out("docs")),
            LinkNode("Music.lnk", Out("file.exe")), LinkNode("FOUND.000", Out("docs")),
            LinkNode("Photos", Out("docs")), LinkNode("setup.exe", Out("file.exe")),
            FolderNode("data"), LinkNode("data/escape", Out("docs")),
            LinkNode("data/evil.exe", Out("file.exe")), LinkNode("data/up", "../.."),
            LinkNode("data/loop", "loop"), FolderNode("data/x"), LinkNode("data/x/self", "."),
            LinkNode("System Volume Information", Out("docs"))});
    const auto before = TreeState(outside());
    Run();
    EXPECT_EQ(TreeState(outside()), before);
    // Removed as links: the worm's file, the junk folder and its links, the decoys. A link out
    // of the drive is a link to a file whatever it points to, as a dangling one is: the decoys
    // go as files, while recycler and FOUND.000, which a folder removal cannot list, stay.
    for (auto gone : {"autorun.inf", "$recycle.bin", "Music.lnk", "Report.lnk"})
        EXPECT_FALSE(Has(gone)) << gone;
    for (auto kept :
         {"recycler", "FOUND.000", "Photos", "setup.exe", "data/escape", "data/evil.exe", "data/up",
          "data/loop", "data/x/self", "System Volume Information"})
        EXPECT_TRUE(Has(kept)) << kept;
    EXPECT_EQ(Log(), FinalLog(0, 0, 3, 1));
    // The sweep read nothing through a link.
    for (const auto& call : files.calls) EXPECT_NE(call.op, FaultyFileSystem::Op::ReadAt);
}

// Names that drive paths cannot hold, chosen so that naive joining would reach outside the
// drive or another entry: the entry is listed, every operation on it fails.
TEST_F(HostileDriveTest, NamesWithABackslashTouchNothingElse) {
    std::filesystem::copy_file(outside() / "file.exe", temp.path() / "outside.lnk");
    std::filesystem::create_directory(temp.path() / "recycler");
    Layout({FileNode("..\\outside.lnk", H), FolderNode("..\\recycler", H), FolderNode("Docs"),
            FileNode("Docs/thesis.lnk", H), FileNode("Docs\\thesis.lnk", H),
            FileNode("Docs\\thesis.doc", H), FolderNode("..\\outside\\docs", H),
            FileNode("..\\..\\x.exe", 0, ExecutableBytes(20000)), FolderNode("\\"),
            FileNode("\\/evil.exe", 0, ExecutableBytes(20000))});
    const auto before = TreeState(temp.path() / "outside");
    Run();
    EXPECT_EQ(TreeState(temp.path() / "outside"), before);
    EXPECT_TRUE(Exists(temp.path() / "outside.lnk"));
    EXPECT_TRUE(Exists(temp.path() / "recycler"));
    EXPECT_TRUE(Has("Docs/thesis.lnk")) << "a backslash name must not reach into Docs";
    EXPECT_EQ(Stored("Docs/thesis.lnk"), H);
    for (auto kept : {"..\\outside.lnk", "..\\recycler", "Docs\\thesis.lnk", "Docs\\thesis.doc",
                      "..\\outside\\docs", "..\\..\\x.exe", "\\/evil.exe"})
        EXPECT_TRUE(Has(kept)) << kept;
    EXPECT_EQ(Stored("Docs\\thesis.doc"), H) << "its attributes cannot be read: not counted";
    EXPECT_EQ(Log(), FinalLog(0, 0, 0, 0));
}

TEST_F(HostileDriveTest, DotLikeNamesAreOrdinaryEntries) {
    Layout({FolderNode("...", H), FileNode(".. ", H), FileNode(".lnk", H),
            FileNode("....exe", 0, ExecutableBytes(20000))});
    Run();
    EXPECT_EQ(Stored("..."), 0u);
    EXPECT_EQ(Stored(".. "), 0u);
    EXPECT_FALSE(Has(".lnk"));
    EXPECT_FALSE(Has("....exe"));
    EXPECT_EQ(Log(), FinalLog(1, 1, 2, 0));
}

TEST_F(HostileDriveTest, NamesThatAreNotUtf8AreCleanedByTheirListedNames) {
    Layout({FileNode("bad\xFF.lnk"), FolderNode("caf\xE9", H | S), FileNode("\xC0\xAF", H),
            FolderNode("\xD0"), FolderNode("\xD0/\xFE\xFE"),
            FileNode("\xD0/\xFE\xFE/x\xFF.exe", R | H, ExecutableBytes(20000)),
            FolderNode("RECYCLER"), FileNode("RECYCLER/\x80\x81", R | H)});
    Run();
    EXPECT_FALSE(Has("bad\xFF.lnk"));
    EXPECT_EQ(Stored("caf\xE9"), 0u);
    EXPECT_EQ(Stored("\xC0\xAF"), 0u);
    EXPECT_FALSE(Has("\xD0/\xFE\xFE/x\xFF.exe"));
    EXPECT_FALSE(Has("RECYCLER"));
    EXPECT_EQ(Log(), FinalLog(1, 1, 2, 1));
}

TEST_F(HostileDriveTest, TensOfThousandsOfRootEntries) {
    std::vector<Node> nodes;
    for (int i = 0; i < 20000; ++i)
        nodes.push_back(i % 4 == 0 ? FileNode("d" + std::to_string(i) + ".lnk")
                                   : FileNode("f" + std::to_string(i), i % 4 == 1 ? H : S));
    Layout(nodes);
    Run();
    EXPECT_EQ(Log(), FinalLog(0, 5000, 5000, 0));
    EXPECT_EQ(windows.reports.size(), 10001u);
    EXPECT_EQ(Stored("f1"), 0u);
    EXPECT_EQ(Stored("f2"), 0u);
}

}  // namespace
}  // namespace tarvalis::test

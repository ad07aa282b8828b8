#include "cleaning/sweep.h"

#include <gtest/gtest.h>

#include "clean_fixture.h"

namespace tarvalis::test {
namespace {

constexpr std::uint32_t R = kAttrReadOnly, H = kAttrHidden, S = kAttrSystem;

class SweepTest : public CleanTest {
  protected:
    void Sweep() { SweepInfectedExecutables(program, u"E:", kStartTime); }
};

TEST_F(SweepTest, DeletesExactlyTheFilesThatCarryTheMark) {
    struct Case {
        const char* path;
        std::uint32_t attributes;
        std::string content;
        bool infected;
    } cases[] = {
        {"root.exe", 0, ExecutableBytes(12488), true},
        {"a/b/c/d/deep.exe", R | H | S, ExecutableBytes(50000), true},
        {"System Volume Information/sv.exe", 0, ExecutableBytes(13000), true},
        {"tools.exe/inner.exe", H, ExecutableBytes(12488), true},
        {"a/just.exe", 0, ExecutableBytes(12487), false},
        {"a/UPPER.EXE", 0, ExecutableBytes(20000), false},
        {"a/mixed.Exe", 0, ExecutableBytes(20000), false},
        {"a/capitals.exe", 0, ExecutableBytes(20000, 12480, "DUNGCOI"), false},
        {"a/later.exe", 0, ExecutableBytes(20000, 12481), false},
        {"a/earlier.exe", 0, ExecutableBytes(20000, 12479), false},
        {"a/partial.exe", 0, ExecutableBytes(20000, 12480, "dungco"), false},
        {"a/infected.com", 0, ExecutableBytes(20000), false},
        {"a/b/hidden-clean.exe", H | R, ExecutableBytes(20000, 0), false},
        {"a/exe", 0, ExecutableBytes(20000), false},
        {"a/.exe", 0, ExecutableBytes(20000), true},
        // The extension is all of the text after the last dot, and exactly "exe".
        {"a/setup.exe.exe", 0, ExecutableBytes(20000), true},
        {"a/x.exe2", 0, ExecutableBytes(20000), false},
        {"a/x.ex", 0, ExecutableBytes(20000), false},
        {"a/x.dexe", 0, ExecutableBytes(20000), false},
        {"a/x.exe.txt", 0, ExecutableBytes(20000), false},
        {"a/x.exe.", 0, ExecutableBytes(20000), false},
        {"a/setupexe", 0, ExecutableBytes(20000), false},
        // Every one of the seven bytes counts, the first and the last.
        {"a/first.exe", 0, ExecutableBytes(20000, 12480, "xungcoi"), false},
        {"a/last.exe", 0, ExecutableBytes(20000, 12480, "dungcoj"), false},
    };
    Layout({FolderNode("a"), FolderNode("a/b", H), FolderNode("a/b/c", R), FolderNode("a/b/c/d"),
            FolderNode("System Volume Information", H | S), FolderNode("tools.exe")});
    int infected = 0;
    for (const auto& c : cases) {
        Layout({FileNode(c.path, c.attributes, c.content)});
        infected += c.infected;
    }
    Sweep();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Has(c.path), !c.infected);
        // A file that stays is never changed.
        if (!c.infected) {
            EXPECT_EQ(Stored(c.path), c.attributes);
        }
    }
    EXPECT_TRUE(Has("tools.exe"));
    EXPECT_EQ(counters().virusesRemoved, infected);
    ASSERT_EQ(windows.reports.size(), static_cast<std::size_t>(infected));
    for (int i = 0; i < infected; ++i) EXPECT_EQ(windows.reports[i], Report(0, 0, i + 1, 0));
    // Only files that pass the name test are opened, each with one read. One too small is
    // opened only where the listing left its size to the read (most of these are read), and
    // then found too small by the read.
    EXPECT_LE(ReadsOf(u"E:\\a\\just.exe"), 1);
    EXPECT_EQ(ReadsOf(u"E:\\a\\UPPER.EXE"), 0);
    EXPECT_EQ(ReadsOf(u"E:\\a\\infected.com"), 0);
    EXPECT_EQ(ReadsOf(u"E:\\a\\later.exe"), 1);
    EXPECT_EQ(ReadsOf(u"E:\\a\\b\\c\\d\\deep.exe"), 1);
}

TEST_F(SweepTest, UnreadableFilesAndUnlistableFoldersAreSkipped) {
    Layout({FileNode("held.exe", 0, ExecutableBytes(20000)), FolderNode("denied"),
            FileNode("denied/in.exe", 0, ExecutableBytes(20000)), FolderNode("next"),
            FileNode("next/in.exe", 0, ExecutableBytes(20000)),
            FileNode("zz.exe", 0, ExecutableBytes(20000)), FolderNode("locked"),
            FileNode("locked/in.exe", 0, ExecutableBytes(20000))});
    files.unreadable = {u"E:\\held.exe"};
    files.unlistable = {u"E:\\denied"};
    files.locked = {u"E:\\locked\\in.exe"};
    Sweep();
    EXPECT_TRUE(Has("held.exe"));
    EXPECT_TRUE(Has("denied/in.exe"));
    EXPECT_TRUE(Has("locked/in.exe"));
    EXPECT_FALSE(Has("next/in.exe"));
    EXPECT_FALSE(Has("zz.exe"));
    EXPECT_EQ(counters().virusesRemoved, 2);
    EXPECT_EQ(windows.reports.size(), 2u);
}

// The sweep itself passes over a link to a folder, whether or not the file system below would
// let it through (a junction lists on Windows): it never asks for the link's listing.
TEST_F(SweepTest, NeverAsksToListAFolderLink) {
    BuildLayout(outside(), {FileNode("out.exe", 0, ExecutableBytes(20000))});
    Layout({FolderNode("a"), LinkNode("a/out", outside().string()), LinkNode("a/up", ".."),
            LinkNode("a/self", "."), FileNode("a/in.exe", 0, ExecutableBytes(20000))});
    Sweep();
    std::vector<std::u16string> listed;
    for (const auto& call : files.calls)
        if (call.op == FaultyFileSystem::Op::OpenListing) listed.push_back(call.path);
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"E:\\", u"E:\\a\\"}));
    EXPECT_TRUE(Exists(outside() / "out.exe"));
    EXPECT_FALSE(Has("a/in.exe"));
    EXPECT_EQ(counters().virusesRemoved, 1);
}

TEST_F(SweepTest, KeepsOneListingOpenPerLevel) {
    Layout({FolderNode("1"), FolderNode("1/2"), FolderNode("1/2/3"), FileNode("1/2/3/f"),
            FolderNode("1/b"), FileNode("z")});
    Sweep();
    EXPECT_EQ(files.peakListings(), 4);  // E:, 1, 2, 3
    EXPECT_EQ(files.openListings(), 0);
}

}  // namespace
}  // namespace tarvalis::test

// The rules for today's worms at their edges, on real folders: what they may not take, what
// a failure leaves, and a holder whose names are taken at the root.
#include <gtest/gtest.h>

#include "clean_fixture.h"
#include "support/shortcut_writer.h"

namespace tarvalis::test {
namespace {

constexpr std::uint32_t R = kAttrReadOnly, H = kAttrHidden, S = kAttrSystem;
const std::u16string kCmd = u"C:\\Windows\\System32\\cmd.exe";

std::string Lnk(std::u16string arguments) {
    return ShortcutBytes({kCmd, std::move(arguments)});
}

TEST_F(CleanTest, CopiesOfADecoyGoOnlyWhenHiddenAndOfAProgram) {
    Layout({FileNode("x.cmd", H, "decoy"), FileNode("x.pif", H, "decoy"), FileNode("x.bat", H),
            FileNode("x.com", H | S), FileNode("x.exe", H | R), FileNode("x.scr", S),
            FileNode("x.vbs"), FileNode("x.txt", H), FileNode("y.exe", H)});
    Run();
    for (auto gone : {"x.cmd", "x.pif", "x.bat", "x.com", "x.exe", "x.scr"})
        EXPECT_FALSE(Has(gone)) << gone;
    // Visible, or no program, or another name: the owner's.
    EXPECT_TRUE(Has("x.vbs"));
    EXPECT_TRUE(Has("x.txt"));
    EXPECT_TRUE(Has("y.exe"));
    EXPECT_EQ(Log(), FinalLog(0, 2, 6, 0)) << "x.txt and y.exe made visible";
}

TEST_F(CleanTest, APayloadThatCannotBeDeletedIsNeitherCountedNorRestored) {
    Layout({FolderNode("Photos", H), FileNode("run.vbs", H | S, "'worm"),
            FileNode("Photos.lnk", 0, Lnk(u"/c start run.vbs&start explorer Photos&exit"))});
    files.locked = {u"E:\\run.vbs"};
    Run();
    EXPECT_TRUE(Has("run.vbs"));
    EXPECT_FALSE(Has("Photos.lnk"));
    EXPECT_EQ(Log(), FinalLog(1, 0, 1, 0));
}

TEST_F(CleanTest, WhatADecoyStandsForIsNeverItsPayload) {
    // The shortcut runs the hidden item of its own name, with or without an extension: that
    // is the owner's item it stands for.
    Layout({FileNode("Report.docx", H), FolderNode("Pics", H), FileNode("Pics.exe", H | S),
            FileNode("Report.lnk", 0, Lnk(u"/c start Report.docx")),
            FileNode("Pics.lnk", 0, Lnk(u"/c start Pics.exe&start explorer Pics"))});
    Run();
    EXPECT_TRUE(Has("Report.docx"));
    EXPECT_TRUE(Has("Pics.exe"));
    EXPECT_EQ(Stored("Pics.exe"), 0u);
    EXPECT_EQ(Log(), FinalLog(1, 2, 2, 0));
}

TEST_F(CleanTest, AHolderKeepsWhatWouldReplaceAnEntryOfTheRoot) {
    Layout({FolderNode("\u2003", H | S), FileNode("\u2003/a.txt", H, "held"),
            FileNode("\u2003/b.txt", 0, "held"), LinkNode("\u2003/out", outside().string()),
            FileNode("A.TXT", 0, "root's")});
    Run();
    EXPECT_EQ(ReadAll(drive() / "A.TXT"), "root's");
    EXPECT_EQ(ReadAll(drive() / "\u2003" / "a.txt"), "held");
    EXPECT_EQ(ReadAll(drive() / "b.txt"), "held");
    EXPECT_TRUE(Exists(drive() / "\u2003" / "out")) << "a link is never moved";
    // What stays in the holder is the owner's: the holder is shown, and not counted.
    EXPECT_EQ(Stored("\u2003"), 0u);
    EXPECT_EQ(Log(), FinalLog(0, 1, 0, 0));
}

TEST_F(CleanTest, AFolderADecoyOpensIsNoHolderWhileTheRootShowsOtherEntries) {
    Layout({FolderNode("Backup", H), FileNode("Backup/a.txt", 0, "a"),
            FileNode("Old.lnk", 0, Lnk(u"/c start explorer Backup")), FileNode("todo.txt")});
    Run();
    EXPECT_EQ(ReadAll(drive() / "Backup" / "a.txt"), "a");
    EXPECT_FALSE(Has("a.txt"));
    EXPECT_EQ(Log(), FinalLog(1, 0, 1, 0));
}

TEST_F(CleanTest, AStopDuringTheHolderLeavesWhatIsNotMovedInIt) {
    Layout({FolderNode("\u00A0", H | S), FileNode("\u00A0/1.txt"), FileNode("\u00A0/2.txt"),
            FileNode("\u00A0/3.txt")});
    files.beforeEach = [&](long, FaultyFileSystem::Op op, std::u16string_view) {
        if (op == FaultyFileSystem::Op::MoveWithinDrive) program.stopRequested = true;
    };
    Run();
    int held = 0, moved = 0;
    for (auto name : {"1.txt", "2.txt", "3.txt"}) {
        held += Exists(drive() / "\u00A0" / name);
        moved += Has(name);
    }
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(held, 2);
    EXPECT_EQ(counters().filesRestored, 1);
}

}  // namespace
}  // namespace tarvalis::test

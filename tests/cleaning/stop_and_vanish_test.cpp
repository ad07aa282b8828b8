#include <gtest/gtest.h>

#include "clean_fixture.h"

namespace tarvalis::test {
namespace {

constexpr std::uint32_t R = kAttrReadOnly, H = kAttrHidden, S = kAttrSystem;

class InterruptedCleanTest : public CleanTest {
  protected:
    void Fresh() {
        RemoveTree(drive());
        std::filesystem::create_directory(drive());
        Layout({FileNode("autorun.inf", R | H | S), FileNode("desktop.ini", H),
                FolderNode("RECYCLER", H | S), FileNode("RECYCLER/a.exe", R | H),
                FolderNode("RECYCLER/S-1"), FileNode("RECYCLER/S-1/b", H), FileNode("Report.lnk"),
                FolderNode("Photos", H), FileNode("thesis.doc", H | R), FileNode("plain.txt", R),
                FolderNode("deep"), FolderNode("deep/er", H),
                FileNode("deep/er/one.exe", H, ExecutableBytes(13000)),
                FileNode("deep/two.exe", R, ExecutableBytes(13000)),
                FileNode("three.exe", 0, ExecutableBytes(13000))});
        program.counters = {};
        program.stopRequested = false;
        program.uiState = std::u16string(ui::Scanning);
        files.calls.clear();
        files.beforeEach = nullptr;
        files.vanishAfter.reset();
        windows.reports.clear();
    }
    static bool AtMost(const CleanCounters& a, const CleanCounters& b) {
        return a.foldersRestored <= b.foldersRestored && a.filesRestored <= b.filesRestored &&
               a.virusesRemoved <= b.virusesRemoved && a.junkRemoved <= b.junkRemoved;
    }
    std::vector<std::u16string> LastReport() const {
        const auto& c = counters();
        return Report(c.foldersRestored, c.filesRestored, c.virusesRemoved, c.junkRemoved);
    }
};

TEST_F(InterruptedCleanTest, AFullRunOfTheLayout) {
    Fresh();
    Run();
    EXPECT_EQ(Log(), FinalLog(1, 1, 5, 2));
}

// Whichever file-system step the stop comes in, the worker completes that step, then writes
// nothing more, counts nothing more and leaves the state to the main thread.
TEST_F(InterruptedCleanTest, AStopAtAnyStepEndsQuietlyWithTheCountersKept) {
    Fresh();
    Run();
    const CleanCounters full = counters();
    const long steps = files.operations();
    ASSERT_GT(steps, 40);
    for (long k = 1; k <= steps; ++k) {
        SCOPED_TRACE(k);
        Fresh();
        const long base = files.operations();
        files.beforeEach = [&](long n, FaultyFileSystem::Op, std::u16string_view) {
            if (n == base + k) program.stopRequested = true;
        };
        Run();
        EXPECT_EQ(GetUiState(program), ui::Scanning);
        EXPECT_EQ(Log(), LastReport()) << "a line after the last report, or a count unreported";
        // After the stop only the step under way goes on (a removal with all its content, an
        // examined file): calls within the root entry it is in, and listings above it, which are
        // opened and read up to the next stop test.
        const auto& calls = files.calls;
        const auto stopCall = calls.end() - (files.operations() - base - k + 1);
        const std::u16string& at = stopCall->path;
        const std::u16string entry = at.substr(0, at.find(u'\\', 3));
        for (auto it = stopCall + 1; it != calls.end(); ++it) {
            bool within = it->path.starts_with(entry);
            bool above = (it->op == FaultyFileSystem::Op::Next ||
                          it->op == FaultyFileSystem::Op::OpenListing) &&
                         at.starts_with(it->path);
            EXPECT_TRUE(within || above) << N(it->path) << " after the stop at " << N(at);
        }
        EXPECT_TRUE(AtMost(counters(), full));
        EXPECT_LE(files.operations() - base, steps);
        EXPECT_EQ(files.openListings(), 0);
    }
}

TEST_F(InterruptedCleanTest, AStopInAFixedRemovalStartsNoOtherRemoval) {
    Fresh();
    // In the removal itself, not in the read of what autorun.inf runs before it.
    files.beforeEach = [&](long, FaultyFileSystem::Op op, std::u16string_view path) {
        if (op != FaultyFileSystem::Op::ReadAt && path == u"E:\\autorun.inf")
            program.stopRequested = true;
    };
    Run();
    EXPECT_FALSE(Has("autorun.inf")) << "the removal begun is completed";
    EXPECT_TRUE(Has("RECYCLER"));
    EXPECT_EQ(Stored("Photos"), H);
    EXPECT_TRUE(Has("three.exe"));
    EXPECT_EQ(Log(), Report(0, 0, 1, 1));
    for (const auto& call : files.calls) EXPECT_NE(call.path, u"E:\\recycle.exe");
}

TEST_F(InterruptedCleanTest, AStopInTheRootPassLeavesTheSweepUndone) {
    Fresh();
    files.beforeEach = [&](long, FaultyFileSystem::Op op, std::u16string_view path) {
        if (op == FaultyFileSystem::Op::GetAttributes && path == u"E:\\Photos")
            program.stopRequested = true;
    };
    Run();
    EXPECT_EQ(Stored("Photos"), 0u);
    EXPECT_EQ(counters().foldersRestored, 1);
    EXPECT_TRUE(Has("three.exe"));
    EXPECT_TRUE(Has("deep/er/one.exe"));
    EXPECT_EQ(Log(), LastReport());
    EXPECT_EQ(GetUiState(program), ui::Scanning);
}

TEST_F(InterruptedCleanTest, AStopInTheSweepReturnsFromEveryLevel) {
    Fresh();
    // The sweep's read of a mark, not the read of the root's shortcuts before the removals.
    files.beforeEach = [&](long, FaultyFileSystem::Op op, std::u16string_view path) {
        if (op == FaultyFileSystem::Op::ReadAt && path.ends_with(u".exe"))
            program.stopRequested = true;
    };
    Run();
    EXPECT_EQ(counters().virusesRemoved, 3) << "autorun.inf, Report.lnk, the file being read";
    int left = Has("three.exe") + Has("deep/two.exe") + Has("deep/er/one.exe");
    EXPECT_EQ(left, 2);
    EXPECT_EQ(Log(), LastReport());
    EXPECT_EQ(files.openListings(), 0);
}

// Whenever the drive goes, every later step fails and the run still ends normally, with the
// closing line that the counters so far decide.
TEST_F(InterruptedCleanTest, ADriveThatVanishesAtAnyStepEndsTheRunNormally) {
    Fresh();
    Run();
    const long steps = files.operations();
    for (long k = 0; k <= steps; ++k) {
        SCOPED_TRACE(k);
        Fresh();
        files.vanishAfter = files.operations() + k;
        Run();
        EXPECT_EQ(GetUiState(program), ui::Scanned);
        const auto& c = counters();
        EXPECT_EQ(Log(),
                  FinalLog(c.foldersRestored, c.filesRestored, c.virusesRemoved, c.junkRemoved));
    }
}

TEST_F(InterruptedCleanTest, TheRealFolderGoingAwayMidSweepEndsTheRunNormally) {
    Fresh();
    bool moved = false;
    files.beforeEach = [&](long, FaultyFileSystem::Op op, std::u16string_view path) {
        if (op == FaultyFileSystem::Op::ReadAt && path.ends_with(u".exe") && !moved) {
            std::filesystem::rename(drive(), temp.path() / "unplugged");
            moved = true;
        }
    };
    Run();
    ASSERT_TRUE(moved);
    EXPECT_EQ(GetUiState(program), ui::Scanned);
    EXPECT_EQ(Log(), FinalLog(1, 1, 2, 2));
    EXPECT_EQ(TreeState(temp.path() / "unplugged").size(), 8u) << "nothing more was removed";
}

TEST_F(InterruptedCleanTest, TheRealFolderGoingAwayMidRootPassEndsTheRunNormally) {
    Fresh();
    bool moved = false;
    bool removing = false;
    files.beforeEach = [&](long, FaultyFileSystem::Op op, std::u16string_view path) {
        // The root pass's listing, after the fixed removals (the root is listed once before
        // them, to read its shortcuts). The open listing goes on; every path on the drive fails.
        removing |= op == FaultyFileSystem::Op::DeleteFile;
        if (removing && op == FaultyFileSystem::Op::Next && path == u"E:\\" && !moved) {
            std::filesystem::rename(drive(), temp.path() / "unplugged");
            moved = true;
        }
    };
    Run();
    ASSERT_TRUE(moved);
    EXPECT_EQ(GetUiState(program), ui::Scanned);
    EXPECT_EQ(Log(), FinalLog(0, 0, 1, 2));
    EXPECT_TRUE(Exists(temp.path() / "unplugged" / "Report.lnk"));
    EXPECT_EQ(StoredAttributes(temp.path() / "unplugged" / "Photos"), H);
}

}  // namespace
}  // namespace tarvalis::test

// A stick nesting folders as deep as a Windows path allows, walked by the worker on a thread
// whose stack is half the 2 MiB that a MinGW build's threads get: a walk that took stack for
// every level would overflow long before the bottom.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <functional>

#include "clean_fixture.h"
#include "cleaning/clean_drive.h"
#include "cleaning/sweep.h"
#include "support/deep_tree_file_system.h"
#include "support/watchdog.h"

namespace tarvalis::test {
namespace {

constexpr std::size_t kWorkerStack = 1 << 20;

// Runs body on a thread with a stack of kWorkerStack bytes while this thread, the UI thread,
// carries out the window changes the body asks for.
void RunAsWorker(FakeWindowSystem& windows, const std::function<void()>& body) {
    struct Job {
        const std::function<void()>* body;
        std::atomic<bool> ended{false};
    } job{&body};
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, kWorkerStack), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void* {
                      auto* j = static_cast<Job*>(argument);
                      (*j->body)();
                      j->ended = true;
                      return nullptr;
                  },
                  &job),
              0);
    pthread_attr_destroy(&attributes);
    windows.PumpUntil([&] { return job.ended.load(); });
    pthread_join(thread, nullptr);
}

class DeepTreeTest : public ::testing::Test {
  protected:
    explicit DeepTreeTest(std::u16string base = u"E:")
        : files(base, DeepTreeFileSystem::DeepestChain(base)) {
        windows.CreateControl(ControlSpecOf(DriveList));
        windows.ListAppend(DriveList, u"DEEP - E:");
        windows.Select(DriveList, 0);
        windows.CreateControl(ControlSpecOf(LogView));
        program.uiState = std::u16string(ui::Scanning);
    }

    DeepTreeFileSystem files;
    RecordingWindows windows;
    FakeVolumes volumes;
    FakeSystem system;
    NullRegistry registry;
    Program program{Platform{windows, volumes, files, registry, system}};
    Watchdog watchdog{std::chrono::seconds(120), "deep tree"};
};

TEST_F(DeepTreeTest, TheSweepReachesTheBottomOfTheDeepestTreeInDepthFirstOrder) {
    const int depth = files.depth();
    ASSERT_GE(depth, 16000);
    RunAsWorker(windows, [&] { SweepInfectedExecutables(program, u"E:", kStartTime); });

    EXPECT_FALSE(files.infectedLeft());
    EXPECT_EQ(program.counters.virusesRemoved, 1);
    ASSERT_EQ(windows.reports.size(), 1u);
    EXPECT_EQ(windows.reports[0], Report(0, 0, 1, 0));
    // One listing open per level, every folder entered from the top down, each read to its end
    // and released before its parent goes on (the z.exe that follows each "d").
    EXPECT_EQ(files.peakListings(), depth + 1);
    EXPECT_EQ(files.openListings(), 0);
    const auto& opened = files.listingsOpened();
    const auto& ended = files.listingsEnded();
    ASSERT_EQ(opened.size(), static_cast<std::size_t>(depth + 1));
    ASSERT_EQ(ended.size(), static_cast<std::size_t>(depth + 1));
    for (int level = 0; level <= depth; ++level) {
        if (opened[level] != level || ended[level] != depth - level) {
            ADD_FAILURE() << "level " << level << " opened as " << opened[level] << ", ended as "
                          << ended[level];
            break;
        }
    }
    for (int level = 0; level <= depth; ++level) ASSERT_TRUE(files.fileLeft(level)) << level;
}

TEST_F(DeepTreeTest, AStopDeepDownReleasesEveryLevelAndTouchesNothingMore) {
    const int depth = files.depth();
    // Well past the depth at which a frame per level overflowed.
    const int stopLevel = depth - 100;
    long long operationsAtStop = -1;
    files.beforeEach = [&](long long number) {
        if (operationsAtStop < 0 && files.openListings() == stopLevel + 1) {
            program.stopRequested = true;
            operationsAtStop = number;
        }
    };
    RunAsWorker(windows, [&] { SweepInfectedExecutables(program, u"E:", kStartTime); });

    ASSERT_GE(operationsAtStop, 0);
    // The entry that the stopped level was reading is the last call.
    EXPECT_LE(files.operations() - operationsAtStop, 1);
    EXPECT_EQ(files.openListings(), 0);
    EXPECT_TRUE(files.infectedLeft());
    EXPECT_EQ(program.counters.virusesRemoved, 0);
    EXPECT_TRUE(windows.reports.empty());
}

TEST_F(DeepTreeTest, AWholeCleanOfTheDeepestTreeEndsNormally) {
    RunAsWorker(windows, [&] { CleanDrive(program); });
    EXPECT_EQ(windows.Lines(LogView), FinalLog(0, 0, 1, 0));
    EXPECT_EQ(GetUiState(program), ui::Scanned);
    EXPECT_EQ(files.openListings(), 0);
}

class DeepFolderTest : public DeepTreeTest {
  protected:
    DeepFolderTest() : DeepTreeTest(u"E:\\recycler") {}
};

TEST_F(DeepFolderTest, ForceDeleteFolderEmptiesAndRemovesTheDeepestTree) {
    ASSERT_GE(files.depth(), 16000);
    int result = -1;
    RunAsWorker(windows, [&] { result = ForceDeleteFolder(files, u"E:\\recycler"); });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(files.baseRemoved());
    EXPECT_EQ(files.foldersLeft(), 0);
    EXPECT_FALSE(files.infectedLeft());
    EXPECT_EQ(files.peakListings(), files.depth() + 1);
    EXPECT_EQ(files.openListings(), 0);
}

TEST_F(DeepFolderTest, AsAFixedRemovalTheDeepestTreeCountsOnce) {
    RunAsWorker(windows, [&] { CleanDrive(program); });
    EXPECT_TRUE(files.baseRemoved());
    EXPECT_EQ(windows.Lines(LogView), FinalLog(0, 0, 0, 1));
}

}  // namespace
}  // namespace tarvalis::test

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "clean_fixture.h"
#include "support/clean_on_worker.h"
#include "support/watchdog.h"

namespace tarvalis::test {
namespace {

constexpr std::uint32_t H = kAttrHidden;

// As in the program: the worker on a thread of its own, its report carried out by the UI thread
// while it handles messages, and a stop raised from the UI thread part way.
TEST_F(CleanTest, TheWorkerOnItsOwnThreadReportsThroughTheUiThread) {
    std::vector<Node> nodes = {FileNode("autorun.inf", H)};
    for (int i = 0; i < 200; ++i) nodes.push_back(FileNode("h" + std::to_string(i), H));
    Layout(nodes);
    Watchdog watchdog(std::chrono::seconds(60), "threaded clean");

    CleanOnWorker(program);
    EXPECT_EQ(Log(), FinalLog(0, 200, 1, 0));
    EXPECT_EQ(GetUiState(program), ui::Scanned);

    // Again, stopped by the UI thread after the tenth report.
    RemoveTree(drive());
    std::filesystem::create_directory(drive());
    Layout(nodes);
    program.counters = {};
    program.uiState = std::u16string(ui::Scanning);
    windows.reports.clear();
    std::atomic<bool> ended{false};
    std::thread stopped([&] {
        CleanDrive(program);
        ended = true;
    });
    windows.PumpUntil([&] {
        if (windows.reports.size() >= 10) program.stopRequested = true;
        return ended.load();
    });
    stopped.join();
    EXPECT_EQ(GetUiState(program), ui::Scanning);
    const auto& c = counters();
    EXPECT_EQ(Log(), Report(c.foldersRestored, c.filesRestored, c.virusesRemoved, c.junkRemoved));
    EXPECT_LT(c.filesRestored, 200);
}

}  // namespace
}  // namespace tarvalis::test

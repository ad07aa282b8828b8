// Trees as deep as a path allows, cleaned by the worker on a std::thread as the program starts
// it: with the stack that MinGW's threads get, a walk that took stack for every level
// overflowed at depth 5,673.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "cleaning/clean_drive.h"
#include "core/controls.h"
#include "core/program.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_system.h"
#include "platform/win32/win32_volumes.h"
#include "platform/win32/win32_window_system.h"
#include "support/clean_on_worker.h"
#include "support/deep_tree_file_system.h"
#include "support/text_print.h"
#include "win32/wine_drives.h"

namespace tarvalis {
namespace {

namespace wine = test::wine;
using test::U;

class CleaningDeepTreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(windows_.OpenMainWindow(U("Тарвалис v1.93"), kMainClientWidth, 248));
        windows_.CreateControl(ControlSpecOf(DriveList));
        windows_.CreateControl(ControlSpecOf(LogView));
    }

    // CleanDrive of the drive on a std::thread while this, the UI thread, handles its calls.
    void Clean(FileSystem& files, std::u16string_view drive) {
        windows_.ListAppend(DriveList, U("DEEP - ") + std::u16string(drive));
        SendMessageW(windows_.ControlHandle(DriveList), LB_SETCURSEL, 0, 0);
        Program program{Platform{windows_, volumes_, files, registry_, system_}};
        program.uiState = std::u16string(ui::Scanning);
        test::CleanOnWorker(program);
        counters_ = program.counters;
        state_ = GetUiState(program);
    }

    win32::Win32WindowSystem windows_{GetModuleHandleW(nullptr)};
    win32::Win32Volumes volumes_;
    win32::Win32Registry registry_;
    win32::Win32System system_;
    CleanCounters counters_;
    std::u16string state_;
};

TEST_F(CleaningDeepTreeTest, TheDeepestTreeAPathCanHoldIsSweptAndRemoved) {
    test::DeepTreeFileSystem swept(u"E:", test::DeepTreeFileSystem::DeepestChain(u"E:"));
    ASSERT_GE(swept.depth(), 16000);
    Clean(swept, u"E:");
    EXPECT_EQ(state_, ui::Scanned);
    EXPECT_FALSE(swept.infectedLeft());
    EXPECT_EQ(counters_.virusesRemoved, 1);
    EXPECT_EQ(swept.peakListings(), swept.depth() + 1);
    EXPECT_EQ(swept.openListings(), 0);

    test::DeepTreeFileSystem removed(u"E:\\recycler",
                                     test::DeepTreeFileSystem::DeepestChain(u"E:\\recycler"));
    Clean(removed, u"E:");
    EXPECT_EQ(state_, ui::Scanned);
    EXPECT_TRUE(removed.baseRemoved());
    EXPECT_EQ(counters_.junkRemoved, 1);
    std::printf("deepest fake tree: %d and %d levels\n", swept.depth(), removed.depth());
}

// A real tree on the Wine drive, one folder inside the other up to the depth the host lets Wine
// reach (Linux takes 4,096 bytes for a path), with an infected file at the bottom of one tree
// and a file at the bottom of a worm folder. The host makes the trees: Wine creating a folder
// that does not exist yet searches every folder on the way, which at this depth takes minutes.
TEST_F(CleaningDeepTreeTest, ARealTreeAsDeepAsTheHostAllows) {
    const std::string host = wine::DriveFolder('f');
    ASSERT_NE(std::getenv("WINEPREFIX"), nullptr);
    ASSERT_EQ(wine::RunShell("rm -rf '" + host + "'/* '" + host + "'/.[!.]*"), 0);
    constexpr std::size_t kHostPathMax = 4096;  // PATH_MAX with its terminating null
    // Wine's cost of a call grows with the path's length, so that a walk of the whole depth
    // (about 2,000 levels here) takes minutes; CTest walks 500, TARVALIS_DEEP_TREE_LEVELS more.
    int levels = 500;
    if (const char* asked = std::getenv("TARVALIS_DEEP_TREE_LEVELS")) levels = std::atoi(asked);
    // The deepest tree below top whose bottom folder still takes "/v.exe" or "/z.txt". Wine
    // reaches F: through the prefix's dosdevices link, which makes every path longer.
    const std::string reached = std::string(std::getenv("WINEPREFIX")) + "/dosdevices/f:";
    auto depthFor = [&](const std::string& top) {
        const int deepest = static_cast<int>(
            (kHostPathMax - 1 - std::max(host.size(), reached.size()) - 1 - top.size() - 6) / 2);
        return std::min(deepest, levels);
    };
    // Beside the drive's folder, not on the drive.
    const std::string leafFile = host.substr(0, host.rfind('/')) + "/deep-tree-leaf";
    auto build = [&](const std::string& top, int depth, const std::string& leaf) {
        return wine::RunShell("cd '" + host + "' && mkdir " + top + " && cd " + top +
                              " && for i in $(seq " + std::to_string(depth) +
                              "); do mkdir d && cd d || exit 1; done && cp '" + leafFile + "' " +
                              leaf + " && chmod a-w " + leaf) == 0;
    };
    ASSERT_TRUE(wine::WriteFile(wine::WindowsPathOf(leafFile), wine::InfectedExecutable()));
    const int sweptDepth = depthFor("deep");
    const int removedDepth = depthFor("recycler");
    ASSERT_TRUE(build("deep", sweptDepth, "v.exe"));
    ASSERT_TRUE(build("recycler", removedDepth, "z.txt"));
    ASSERT_GE(sweptDepth, std::min(levels, 1000));

    win32::Win32FileSystem files;
    Clean(files, u"F:");
    EXPECT_EQ(state_, ui::Scanned);
    EXPECT_EQ(counters_.virusesRemoved, 1);
    EXPECT_EQ(counters_.junkRemoved, 1);
    EXPECT_EQ(wine::RunShell("test -d '" + host + "/deep' && ! test -e '" + host + "/recycler'"),
              0);
    std::string found;
    wine::RunShellOutput("find '" + host + "/deep' -name v.exe | wc -l", found);
    EXPECT_EQ(found, "0\n");
    std::printf("deepest real tree: %d levels swept, %d levels removed\n", sweptDepth,
                removedDepth);
    wine::RunShell("rm -rf '" + host + "'/deep '" + leafFile + "'");
}

}  // namespace
}  // namespace tarvalis

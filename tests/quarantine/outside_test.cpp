// The quarantine and restore stay where they were pointed for the whole run: a mount inside the
// drive does not take a restored file elsewhere, and a quarantine folder that is, or becomes,
// a way into the drive gets nothing of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli_process.h"
#include "support/drive_layout.h"
#include "support/temp_dir.h"
#include "support/test_mount.h"
#include "tree_check.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

class Outside : public CliProcessTest {
  protected:
    static bool HoldsAnything(const fs::path& folder, const char* name) {
        for (auto& e : fs::recursive_directory_iterator(folder))
            if (e.path().filename() == name) return true;
        return false;
    }
};

// A mount placed where a restored item's folder is: restore must neither write into it nor
// count the item as back.
TEST_F(Outside, RestoreWritesNothingIntoAMountInsideTheDrive) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    const std::vector<Node> nodes = {FolderNode("FOUND.000"), FileNode("FOUND.000/top.chk", 0, "t"),
                                     FolderNode("FOUND.000/inner"),
                                     FileNode("FOUND.000/inner/deep.chk", 0, "d")};
    for (const char* mountedAt : {"FOUND.000", "FOUND.000/inner"}) {
        SCOPED_TRACE(mountedAt);
        const fs::path stick = Stick("stick", nodes);
        const fs::path quarantine = temp.path() / "q";
        ASSERT_EQ(
            Cli({"clean", stick.string(), "--remove-found", "--quarantine", quarantine.string()})
                .exitCode,
            0);
        ASSERT_FALSE(Exists(stick / "FOUND.000"));
        // The folders restore would make stand already, the deepest with another file system
        // on it, holding a bait.
        fs::create_directories(stick / "FOUND.000" / "inner");
        {
            TestMount mount = TestMount::Ramfs(stick / mountedAt);
            if (!mount.mounted()) GTEST_SKIP() << mount.why();
            std::ofstream(stick / mountedAt / "bait") << "bait";
            const auto bait = TreeState(stick / mountedAt);

            const CliResult restore = Cli({"restore", quarantine.string(), stick.string()});
            EXPECT_EQ(restore.exitCode, 1) << restore.out << restore.err;
            EXPECT_EQ(TreeState(stick / mountedAt), bait);
            EXPECT_FALSE(HoldsAnything(stick / mountedAt, "deep.chk"));
            EXPECT_FALSE(HoldsAnything(stick / mountedAt, "top.chk"));
            // Nothing half-made is left in it either.
            for (auto& e : fs::recursive_directory_iterator(stick / mountedAt))
                EXPECT_EQ(e.path().filename().string().rfind(".tarvalis-restore", 0),
                          std::string::npos)
                    << e.path();
            // What lies above the mount came back.
            if (std::string(mountedAt) == "FOUND.000/inner") {
                EXPECT_EQ(ReadAll(stick / "FOUND.000" / "top.chk"), "t");
            }
        }
        RemoveTree(stick);
        RemoveTree(quarantine);
    }
}

// The drive is a folder; one of its own folders, bind-mounted elsewhere, is no place outside.
TEST_F(Outside, ABindMountOfADriveFolderIsRefusedAsTheQuarantine) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    const fs::path stick = Stick("stick", {FileNode("autorun.inf", 2), FolderNode("FOUND.000"),
                                           FileNode("FOUND.000/a.chk", 0, "a"), FolderNode("inner"),
                                           FileNode("setup.exe", 0, ExecutableBytes(20000))});
    fs::create_directory(temp.path() / "elsewhere");
    TestMount bind = TestMount::Bind(stick / "inner", temp.path() / "elsewhere");
    if (!bind.mounted()) GTEST_SKIP() << bind.why();
    const auto before = TreeState(stick);
    for (const fs::path& dir : {temp.path() / "elsewhere", temp.path() / "elsewhere" / "q"}) {
        SCOPED_TRACE(dir.string());
        const CliResult result =
            Cli({"clean", stick.string(), "--remove-found", "--quarantine", dir.string()});
        EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
        EXPECT_EQ(TreeState(stick), before);
    }
}

// The quarantine given as a link, re-pointed into the drive once the first copies are made:
// every later copy and manifest line still goes to the folder the link named at the start.
TEST_F(Outside, AQuarantineLinkRepointedIntoTheDriveDuringTheRunGetsNothingOfIt) {
    std::vector<Node> nodes = {FolderNode("FOUND.000"), FolderNode("inner")};
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i)
        nodes.push_back(FileNode("FOUND.000/FILE" + std::to_string(i) + ".CHK", 0,
                                 std::string(4096, static_cast<char>('a' + i % 26))));
    const fs::path stick = Stick("stick", nodes);
    const fs::path real = temp.path() / "qreal";
    const fs::path link = temp.path() / "qlink";
    fs::create_directory(real);
    fs::create_directory_symlink(real, link);

    std::atomic<bool> done{false}, swapped{false};
    std::thread swapper([&] {
        while (!done) {
            std::error_code ec;
            const fs::path run = fs::exists(real, ec) ? RunFolder(real) : fs::path();
            if (!run.empty() && fs::exists(run / "data" / "FOUND.000", ec) &&
                !fs::is_empty(run / "data" / "FOUND.000", ec)) {
                // Atomically: the link's name now leads into the drive.
                fs::create_directory_symlink(stick / "inner", temp.path() / "qlink.new");
                fs::rename(temp.path() / "qlink.new", link);
                swapped = true;
                return;
            }
            std::this_thread::yield();
        }
    });
    const CliResult result =
        Cli({"clean", stick.string(), "--remove-found", "--quarantine", link.string()});
    done = true;
    swapper.join();
    ASSERT_TRUE(swapped) << "the run ended before its first copy was seen";
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(Exists(stick / "FOUND.000"));
    EXPECT_TRUE(fs::is_empty(stick / "inner"));
    EXPECT_FALSE(HoldsAnything(stick, "manifest.tsv"));
    // All of it is where the quarantine began.
    const fs::path run = RunFolder(real);
    int copies = 0;
    for (auto& e : fs::directory_iterator(run / "data" / "FOUND.000"))
        copies += e.is_regular_file();
    EXPECT_EQ(copies, kFiles);
    const std::string manifest = ReadAll(run / "manifest.tsv");
    EXPECT_NE(manifest.find("FOUND.000\\FILE2999.CHK"), std::string::npos);
}

}  // namespace
}  // namespace tarvalis::test

// A normal user's clean stopped by a closed terminal or Ctrl+\ while a read-only folder has the
// write bit one deletion needs: the folder is read-only again afterwards. As root the bit is
// never needed, so the run is the unprivileged user's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "cli_process.h"
#include "support/drive_layout.h"
#include "support/temp_dir.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kNobody = 65534;

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(SignalInWriteBitWindow, TheReadOnlyFolderIsReadOnlyAgainAfterTheStop) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the clean as uid 65534";
    for (int signal : {SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir temp;
        ::chmod(temp.path().c_str(), 0755);
        const fs::path stick = temp.path() / "stick";
        fs::create_directory(stick);
        // Many infected executables in one read-only folder: each deletion opens the window.
        // Enough of them that the test, on two loaded cores, is scheduled while some are.
        std::vector<Node> nodes = {FileNode("autorun.inf", 2), FolderNode("data"),
                                   FolderNode("data/locked")};
        const std::string infected = ExecutableBytes(12488);
        for (int i = 0; i < 4000; ++i)
            nodes.push_back(FileNode("data/locked/s" + std::to_string(i) + ".exe", 0, infected));
        BuildLayout(stick, nodes);
        for (auto& e : fs::recursive_directory_iterator(stick))
            ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(stick.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod((stick / "data" / "locked").c_str(), 0555), 0);
        fs::create_directory(temp.path() / "config");
        ASSERT_EQ(::chown((temp.path() / "config").c_str(), kNobody, kNobody), 0);

        CliRun run;
        run.args = {"clean", stick.string()};
        run.asUid = kNobody;
        run.signal = signal;
        // The signal goes the moment the folder is seen with its write bit; a run that never
        // shows it within the time is killed, and the test fails.
        bool seen = false;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        run.interruptWhen = [&] {
            const auto until = Clock::now() + std::chrono::milliseconds(20);
            while (Clock::now() < until) {
                if (ModeOf(stick / "data" / "locked") == 0755) return seen = true;
            }
            if (Clock::now() > deadline) {
                run.signal = SIGKILL;
                return true;
            }
            return false;
        };
        const CliResult result = RunCli(run, temp.path() / "config");
        if (result.exitCode == 126 || result.exitCode == 127)
            GTEST_SKIP() << "the program cannot be started as uid 65534 here: " << result.err;
        ASSERT_TRUE(seen) << "the write bit was never seen given; exit " << result.exitCode
                          << result.err;
        EXPECT_EQ(result.exitCode, 130) << result.out << result.err;
        EXPECT_EQ(ModeOf(stick / "data" / "locked"), 0555u);
        // Stopped part way: some went, some are still there.
        EXPECT_FALSE(fs::is_empty(stick / "data" / "locked"));
        ::chmod((stick / "data" / "locked").c_str(), 0755);
    }
}

}  // namespace
}  // namespace tarvalis::test

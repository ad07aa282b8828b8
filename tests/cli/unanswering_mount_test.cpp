// A link on the stick into a file system that never answers: the clean ends without looking
// there, and Ctrl+C still stops the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli_process.h"
#include "support/drive_layout.h"
#include "support/temp_dir.h"
#include "support/watchdog.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

// A FUSE mount whose server never completes the handshake: every request the kernel makes of
// it (a lookup, a getattr) waits for good. Closing the connection ends those waits, so that a
// test that fails does not leave a process stuck behind it.
class UnansweringMount {
  public:
    explicit UnansweringMount(const fs::path& point) : point_(point) {
        if (::access("/dev/fuse", F_OK) != 0) {
            why_ = "/dev/fuse is missing";
            return;
        }
        fd_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd_ < 0) {
            why_ = std::string("cannot open /dev/fuse: ") + std::strerror(errno);
            return;
        }
        const std::string options =
            "fd=" + std::to_string(fd_) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
        if (::mount("tarvalis-test", point.c_str(), "fuse.tarvalis-test", MS_NOSUID | MS_NODEV,
                    options.c_str()) != 0) {
            why_ = std::string("cannot mount FUSE: ") + std::strerror(errno);
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~UnansweringMount() {
        if (fd_ < 0) return;
        ::close(fd_);  // aborts the connection: whatever waits on it fails at once
        ::umount2(point_.c_str(), MNT_DETACH);
    }
    UnansweringMount(const UnansweringMount&) = delete;
    UnansweringMount& operator=(const UnansweringMount&) = delete;

    const std::string& why() const { return why_; }

  private:
    fs::path point_;
    int fd_ = -1;
    std::string why_;
};

// A stick whose sweep has many executables to read, with links into the mount everywhere a
// clean looks at links: at the worm's names, as decoys, deep down, at the mount's root and
// below it, absolute and climbing out.
std::vector<Node> LinkedLayout(const fs::path& hung) {
    const std::string into = (hung / "folder").string();
    std::vector<Node> nodes{
        FileNode("autorun.inf", 2),       LinkNode("recycler", hung.string()),
        LinkNode("napulj", into),         LinkNode("Photos.lnk", into),
        LinkNode("Music", hung.string()), FolderNode("docs", 2),
        LinkNode("docs/deep", into),      LinkNode("docs/up", "../../hung/folder"),
        LinkNode("docs/setup.exe", into)};
    for (int d = 0; d < 20; ++d) {
        nodes.push_back(FolderNode("d" + std::to_string(d)));
        nodes.push_back(LinkNode("d" + std::to_string(d) + "/away", into));
        for (int f = 0; f < 200; ++f)
            nodes.push_back(FileNode("d" + std::to_string(d) + "/f" + std::to_string(f) + ".exe", 0,
                                     std::string(13000, 'M')));
    }
    return nodes;
}

TEST(UnansweringMount, ALinkIntoItNeitherHoldsTheCleanNorStopsCtrlC) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting FUSE here needs root";
    TempDir temp;
    const fs::path hung = temp.path() / "hung";
    fs::create_directory(hung);
    UnansweringMount mount(hung);
    if (!mount.why().empty()) GTEST_SKIP() << mount.why();
    const fs::path stick = temp.path() / "stick";
    fs::create_directory(stick);
    BuildLayout(stick, LinkedLayout(hung));
    std::ofstream(stick / ".tarvalis-label") << "FLASH\n";
    // A hang fails loudly; ending the test program closes the connection.
    Watchdog watchdog(std::chrono::seconds(60), "a clean with links into a hung mount");

    CliRun run;
    run.args = {"clean", stick.string()};
    const CliResult done = RunCli(run, temp.path() / "config");
    // The worm's folder names that stay are what is left behind.
    EXPECT_EQ(done.exitCode, 3) << done.out << done.err;
    EXPECT_FALSE(Exists(stick / "autorun.inf"));
    // Links out of the drive are links to files: the decoys go, as the worm's folder names,
    // which a folder removal cannot list, stay.
    EXPECT_FALSE(Exists(stick / "Photos.lnk"));
    EXPECT_TRUE(Exists(stick / "recycler"));

    // Once more on a fresh copy, stopped while the sweep runs.
    const fs::path again = temp.path() / "again";
    fs::create_directory(again);
    BuildLayout(again, LinkedLayout(hung));
    std::ofstream(again / ".tarvalis-label") << "FLASH\n";
    CliRun stop;
    stop.args = {"clean", again.string()};
    stop.interruptWhen = [&again] { return !Exists(again / "autorun.inf"); };
    const CliResult stopped = RunCli(stop, temp.path() / "config");
    EXPECT_EQ(stopped.exitCode, 130) << stopped.out << stopped.err;
}

}  // namespace
}  // namespace tarvalis::test

// The mount check and the attribute write act on one object: a folder bind-mounted over a hidden
// folder's name, again and again while the cleaner writes that name's attributes, never has
// its own mode or attributes changed.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "cleaning/clean_fixture.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t R = kAttrReadOnly, H = kAttrHidden, S = kAttrSystem;

// Mode, change time and every xattr of the folder itself.
std::string StateOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "gone";
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
                       std::to_string(st.st_ctim.tv_nsec);
    char names[4096];
    const ssize_t n = ::llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[256];
        const ssize_t size = ::lgetxattr(path.c_str(), names + at, value, sizeof value);
        what += std::string(" ") + (names + at) + "=" +
                std::string(value, static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
    }
    return what;
}

class MountRace : public CleanTest {};

TEST_F(MountRace, AMountComingAndGoingOverAHiddenFolderIsNeverWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    // The mounts stay in this process: nothing is left behind should the test die.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
        GTEST_SKIP() << "no mount namespace of its own: " << std::strerror(errno);
    Layout({FileNode("autorun.inf", H | S), FolderNode("Hidden", H), FileNode("Hidden/a.txt", H)});
    BuildLayout(outside(), {FolderNode("bait", R | H | S), FileNode("bait/b.txt", H)});
    const fs::path bait = outside() / "bait";
    const fs::path name = drive() / "Hidden";
    const std::string before = StateOf(bait);
    const std::string beforeFile = StateOf(bait / "b.txt");

    std::mutex between;  // held by the racer for one mount and its unmount
    std::atomic<bool> done{false};
    std::atomic<long> mounts{0};
    std::string failure;  // the racer's, read once it has ended
    std::atomic<bool> racerFailed{false};
    std::string hideFailure;
    std::thread racer([&] {
        for (unsigned spin = 0; !done; ++spin) {
            std::lock_guard hold(between);
            if (::mount(bait.c_str(), name.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                failure = std::string("cannot bind: ") + std::strerror(errno);
                racerFailed = true;
                return;
            }
            ++mounts;
            // Mounted for a varying while, so that it lands at every point of a write.
            for (unsigned i = spin % 64; i > 0; --i) std::this_thread::yield();
            if (::umount2(name.c_str(), MNT_DETACH) != 0) {
                failure = std::string("cannot unmount: ") + std::strerror(errno);
                racerFailed = true;
                return;
            }
        }
    });

    const auto until = Clock::now() + std::chrono::seconds(10);
    long writes = 0, cleans = 0, written = 0;
    while (Clock::now() < until && !racerFailed && hideFailure.empty()) {
        // Writes of the folder's attributes alone, then a whole clean, each with the folder
        // hidden again first (with the mount away, so that only the stick's folder is hidden).
        for (int i = 0; i < 200; ++i, ++writes)
            written += real.SetAttributes(u"E:\\Hidden", i % 2 ? H : 0);
        {
            std::lock_guard hold(between);
            if (!real.SetAttributes(u"E:\\Hidden", H)) hideFailure = "cannot hide it again";
        }
        Run();
        ++cleans;
        {
            std::lock_guard hold(between);
            if (!real.SetAttributes(u"E:\\Hidden", H)) hideFailure = "cannot hide it again";
        }
    }
    done = true;
    racer.join();
    ASSERT_EQ(failure, "");
    ASSERT_EQ(hideFailure, "");
    ASSERT_GT(mounts, 100) << "the mount hardly came";
    EXPECT_GT(written, 0) << "the stick's own folder was never written: nothing raced";
    EXPECT_EQ(StateOf(bait), before) << writes << " writes, " << cleans << " cleans";
    EXPECT_EQ(StateOf(bait / "b.txt"), beforeFile);
    EXPECT_EQ(StoredAttributes(bait), R | H | S);
}

}  // namespace
}  // namespace tarvalis::test

// watch over the Linux volumes' mount table: a volume mounted while it waits is cleaned, and
// SIGINT ends it. The mount happens in a namespace of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "cli/cli.h"
#include "platform/linux/drive_map.h"
#include "platform/linux/linux_console.h"
#include "platform/linux/linux_file_system.h"
#include "platform/linux/linux_host_files.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/linux_volumes.h"
#include "platform/linux/registry_file_store.h"
#include "support/drive_layout.h"
#include "support/observed_console.h"
#include "support/temp_dir.h"
#include "support/volume_fixture.h"
#include "support/watchdog.h"

namespace tarvalis {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadFd(int fd) {
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

TEST(CliWatch, CleansAVolumeMountedMidRunAndEndsOnSigint) {
    // As the program does before its first thread: only the thread that runs the command takes
    // SIGINT.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    test::Watchdog watchdog(60s, "watch");
    test::VolumeFixture fx;
    test::TempDir temp;
    const fs::path point = fx.dir / "point";
    fs::create_directories(point);
    test::MountNamespace space(point);
    if (!space.ok()) GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";
    // What this process sees at the mount point is what the clean works on.
    test::BuildLayout(point, {test::FileNode("autorun.inf", 2), test::FolderNode("Docs", 2)});

    const fs::path outPath = temp.path() / "out", errPath = temp.path() / "err";
    const int out = ::open(outPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    ASSERT_GE(err, 0);

    DriveMap map;
    LinuxVolumes volumes(map, {space.mountInfo(), fx.sysfs(), fx.udev(), ""});
    LinuxConsole linuxConsole(volumes, map, out, err);
    test::ObservedConsole console(linuxConsole);
    LinuxFileSystem files(map);
    RegistryFileStore registry(temp.path() / "config");
    LinuxSystem system(map);
    LinuxHostFiles host(map);
    CliPlatform cli{volumes, files, registry, system, console, host};

    CommandLine line;
    line.command = Command::Watch;
    line.hdd = true;  // the namespace's tmpfs is no removable device
    line.json = true;
    int code = -1;
    std::thread watch([&] { code = RunCommandLine(line, cli); });

    while (!console.waiting.load()) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(ReadFd(out), "");  // nothing arrived yet, nothing cleaned
    ASSERT_TRUE(space.Mount(fx, "1234-ABCD"));
    // The fixture lists the device in its sysfs only once the mount is made, which a watch may
    // have read already; a real device is there before its mount. One more change of the table
    // shows the volume as a real one would be shown.
    ASSERT_TRUE(space.Remount());
    std::string text;
    // The deadline only ends a hang: the watch may take seconds on two loaded cores.
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(10ms);
        text = ReadFd(out);
    }
    ::kill(::getpid(), SIGINT);
    watch.join();

    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFd(err), "");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find(R"("drive":"D:")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("serial":"1234-ABCD")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("ended":"done")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("virusesRemoved":1)"), std::string::npos) << text;
    EXPECT_FALSE(test::Exists(point / "autorun.inf"));
    EXPECT_EQ(test::StoredAttributes(point / "Docs") & 2u, 0u);
    space.Unmount();
    ::close(out);
    ::close(err);
}

}  // namespace
}  // namespace tarvalis

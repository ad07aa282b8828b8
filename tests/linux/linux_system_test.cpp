#include "platform/linux/linux_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace tarvalis {
namespace {

namespace fs = std::filesystem;

TEST(LinuxSystem, NoWindowsVersionAndTheLocalTime) {
    DriveMap map;
    LinuxSystem system(map);
    EXPECT_FALSE(system.GetOsVersion().available);

    std::time_t before = std::time(nullptr);
    TimeOfDay now = system.LocalTime();
    std::time_t after = std::time(nullptr);
    bool matches = false;
    for (std::time_t t = before; t <= after; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        matches |=
            local.tm_hour == now.hour && local.tm_min == now.minute && local.tm_sec == now.second;
    }
    EXPECT_TRUE(matches) << now.hour << ":" << now.minute << ":" << now.second;
}

// A stand-in xdg-open on PATH records what it was started with.
class OpenDriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        dir = fs::temp_directory_path() /
              ("tarvalis-open-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "my stick; rm -rf x");
        record = dir / "record";
        std::ofstream script(dir / "bin" / "xdg-open");
        script << "#!/bin/sh\n"
               << "i=$(/bin/readlink /proc/$$/fd/0); o=$(/bin/readlink /proc/$$/fd/1); "
                  "e=$(/bin/readlink /proc/$$/fd/2)\n"
               << "printf '%s\\n' \"$#\" \"$1\" \"$i\" \"$o\" \"$e\" > '" << record.string()
               << ".tmp'\n"
               << "/bin/mv '" << record.string() << ".tmp' '" << record.string() << "'\n";
        script.close();
        fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        ::setenv("PATH", (dir / "bin").c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", oldPath.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The child may take seconds to start on two loaded cores; the deadline only ends a hang.
    static bool WaitUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    std::vector<std::string> WaitForRecord() {
        WaitUntil([&] { return fs::exists(record); });
        std::ifstream in(record);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Children of this process that are still there, zombies included.
    static std::string Children() {
        std::string all;
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            std::ifstream in(task.path() / "children");
            std::string text;
            std::getline(in, text);
            all += text;
        }
        return all;
    }

    fs::path dir, record;
    std::string oldPath;
};

TEST_F(OpenDriveTest, StartsXdgOpenOnTheMountPointWithoutAShell) {
    DriveMap map;
    map.Assign(u'E', dir / "my stick; rm -rf x");
    LinuxSystem system(map);
    system.OpenDrive(u"e:");
    auto lines = WaitForRecord();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "1") << "one argument";
    EXPECT_EQ(lines[1], (dir / "my stick; rm -rf x").string());
    for (int fd = 2; fd <= 4; ++fd) EXPECT_EQ(lines[static_cast<std::size_t>(fd)], "/dev/null");
    EXPECT_TRUE(fs::exists(dir / "my stick; rm -rf x"));

    // Reaped in the background: no zombie stays behind.
    WaitUntil([] { return Children().empty(); });
    EXPECT_EQ(Children(), "");
}

TEST_F(OpenDriveTest, NothingHappensForADriveWithoutAFolderOrWithoutXdgOpen) {
    DriveMap map;
    LinuxSystem system(map);
    system.OpenDrive(u"E:");
    system.OpenDrive(u"");
    map.Assign(u'F', "relative/path");
    system.OpenDrive(u"F:");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(record));

    ::setenv("PATH", (dir / "nowhere").c_str(), 1);
    map.Assign(u'G', dir);
    system.OpenDrive(u"G:");  // no xdg-open to be found: silently nothing
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace tarvalis

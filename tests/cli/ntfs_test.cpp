// The command-line program on a real NTFS volume (ntfs-3g), whose attributes live in the file
// system itself: the same outcome as the window's cleaner, a dry run that changes nothing, and
// quarantine and restore that give back bytes and attributes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cleaning/clean_drive.h"
#include "cli_process.h"
#include "core/controls.h"
#include "core/program.h"
#include "platform/linux/drive_map.h"
#include "platform/linux/linux_file_system.h"
#include "support/drive_layout.h"
#include "support/fake_platform.h"
#include "support/mounted_volume.h"
#include "support/temp_dir.h"
#include "text/text.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

class CliNtfsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto why = volume_.MountNtfs();
        if (!why.empty()) GTEST_SKIP() << why;
        root_ = volume_.root();
    }

    void LayOut() {
        for (auto& entry : fs::directory_iterator(root_)) {
            const auto name = entry.path().filename().string();
            if (name != "System Volume Information" && name[0] != '$') fs::remove_all(entry);
        }
        auto put = [this](const char* name, const std::string& bytes, std::uint32_t attrib) {
            fs::create_directories((root_ / name).parent_path());
            std::ofstream(root_ / name, std::ios::binary) << bytes;
            SetNtfsAttrib(root_ / name, attrib);
        };
        put("autorun.inf", "[autorun]", kAttrReadOnly | kAttrHidden);
        put("RECYCLER/worm.exe", "worm", kAttrReadOnly | kAttrHidden | kAttrSystem);
        SetNtfsAttrib(root_ / "RECYCLER", 0x10 | kAttrHidden | kAttrSystem);
        put("Photos/2024/setup.exe", ExecutableBytes(14000), kAttrHidden | kAttrArchive);
        SetNtfsAttrib(root_ / "Photos", 0x10 | kAttrHidden | kAttrSystem);
        put("Photos.lnk", "decoy", kAttrArchive);
        put("notes.txt", "mine", kAttrHidden);
    }
    // Names, bytes and NTFS attributes; with times when asked.
    std::map<std::string, std::string> State(bool times) {
        std::map<std::string, std::string> state;
        for (auto& e : fs::recursive_directory_iterator(root_)) {
            const auto name = fs::relative(e.path(), root_).string();
            if (name.rfind("System Volume Information", 0) == 0) continue;
            struct stat st {};
            ::lstat(e.path().c_str(), &st);
            std::string what = (e.is_directory() ? "dir" : "file:" + ReadAll(e.path())) + "/" +
                               std::to_string(NtfsAttrib(e.path()));
            if (times)
                what += "/" + std::to_string(st.st_mtim.tv_nsec) + "/" +
                        std::to_string(st.st_ctim.tv_sec) + "." +
                        std::to_string(st.st_ctim.tv_nsec);
            state[name] = what;
        }
        return state;
    }
    CliResult Cli(std::vector<std::string> args) {
        CliRun run;
        run.args = std::move(args);
        return RunCli(run, temp_.path() / "config");
    }

    TempDir temp_;
    MountedVolume volume_;
    fs::path root_;
};

std::vector<std::string> Body(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = text.find('\n');  // past the line with the start time
    while (start != std::string::npos && start + 1 < text.size()) {
        const std::size_t end = text.find('\n', start + 1);
        lines.push_back(text.substr(start + 1, end - start - 1));
        start = end;
    }
    return lines;
}

TEST_F(CliNtfsTest, SameAsTheWindowDryRunAndQuarantineRoundTrip) {
    // The window's cleaner.
    LayOut();
    std::vector<std::string> windowReport;
    {
        DriveMap map;
        map.Assign(u'N', root_);
        LinuxFileSystem files(map);
        TestPlatform platform;
        Program program(platform.Bundle(files, platform.nullRegistry));
        platform.windows.CreateControl(ControlSpecOf(DriveList));
        platform.windows.ListAppend(DriveList, u"NTFS - N:");
        platform.windows.Select(DriveList, 0);
        platform.windows.CreateControl(ControlSpecOf(LogView));
        CleanDrive(program);
        const auto lines = platform.windows.Lines(LogView);
        for (std::size_t i = 1; i < lines.size(); ++i)
            windowReport.push_back(Utf16ToUtf8(lines[i]));
    }
    const auto windowState = State(false);

    LayOut();
    const auto before = State(true);
    const CliResult dry = Cli({"clean", root_.string(), "--dry-run"});
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(State(true), before);
    EXPECT_EQ(Body(dry.out), windowReport);

    const fs::path quarantine = temp_.path() / "quarantine";
    const CliResult clean = Cli({"clean", root_.string(), "--quarantine", quarantine.string()});
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    EXPECT_EQ(Body(clean.out), windowReport);
    EXPECT_EQ(State(false), windowState);

    const CliResult restore = Cli({"restore", quarantine.string(), root_.string()});
    ASSERT_EQ(restore.exitCode, 0) << restore.err;
    for (const char* deleted : {"autorun.inf", "RECYCLER/worm.exe", "Photos.lnk"})
        EXPECT_TRUE(Exists(root_ / deleted)) << deleted;
    EXPECT_EQ(ReadAll(root_ / "autorun.inf"), "[autorun]");
    EXPECT_EQ(ReadAll(root_ / "RECYCLER/worm.exe"), "worm");
    EXPECT_EQ(ReadAll(root_ / "Photos/2024/setup.exe"), ExecutableBytes(14000));
    EXPECT_EQ(NtfsAttrib(root_ / "autorun.inf"), kAttrReadOnly | kAttrHidden);
    EXPECT_EQ(NtfsAttrib(root_ / "RECYCLER/worm.exe"), kAttrReadOnly | kAttrHidden | kAttrSystem);
    EXPECT_EQ(NtfsAttrib(root_ / "RECYCLER"), 0x10u | kAttrHidden | kAttrSystem);
    EXPECT_EQ(NtfsAttrib(root_ / "Photos/2024/setup.exe"), kAttrHidden | kAttrArchive);
}

}  // namespace
}  // namespace tarvalis::test

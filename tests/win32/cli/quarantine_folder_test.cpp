// tarvalis-cli.exe with a quarantine folder that leads onto the stick being cleaned: given so
// through a link from the start, or turned into one while the clean runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "cli_run.h"
#include "platform/win32/wide.h"
#include "support/text_print.h"
#include "win32/wine_drives.h"

namespace tarvalis {
namespace {

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// A FOUND.000 of count small files, each its own bytes, and a few that are not small.
void LayOutFound(const std::wstring& drive, int count) {
    for (int i = 0; i < count; ++i) {
        wchar_t name[32];
        swprintf(name, 32, L"\\FOUND.000\\FILE%04d.CHK", i);
        ASSERT_TRUE(wine::WriteFile(drive + name, "chk " + std::to_string(i) + "\n"));
    }
    std::string binary(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
    ASSERT_TRUE(wine::WriteFile(drive + L"\\FOUND.000\\BIG.CHK", binary));
    ASSERT_TRUE(wine::WriteFile(drive + L"\\FOUND.000\\EMPTY.CHK", ""));
    ASSERT_TRUE(wine::WriteFile(drive + L"\\notes.txt", "kept"));
}

std::size_t CountFiles(const std::wstring& folder) {
    std::map<std::wstring, std::string> tree;
    Walk(folder, L"", tree);
    std::size_t files = 0;
    for (const auto& [path, what] : tree) files += what.rfind("file/", 0) == 0;
    return files;
}

class QuarantineFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wine::EmptyFolder(wine::kPlainDrive);
        ASSERT_EQ(wine::RunShellOutput("mktemp -d", host_), 0);
        host_.erase(host_.find_last_not_of('\n') + 1);
        drive_ = wine::DriveFolder('f');
    }
    void TearDown() override {
        wine::EmptyFolder(wine::kPlainDrive);
        if (!host_.empty()) wine::RunShell("rm -rf " + Quoted(host_));
    }
    std::wstring Host(const std::string& relative) const {
        return wine::WindowsPathOf(host_ + "/" + relative);
    }
    std::string host_;
    std::string drive_;
};

// Links made on the host: Wine shows them as the folders they lead to, so only where the
// opened folder really is can tell.
TEST_F(QuarantineFolderTest, FolderLeadingOntoTheDriveIsRefused) {
    LayOutFound(wine::kPlainDrive, 5);
    ASSERT_TRUE(wine::MakeFolder(std::wstring(wine::kPlainDrive) + L"\\inside"));
    const auto before = Snapshot(wine::kPlainDrive);
    ASSERT_EQ(
        wine::RunShell("ln -s " + Quoted(drive_) + " " + Quoted(host_ + "/to-root") + " && ln -s " +
                       Quoted(drive_ + "/inside") + " " + Quoted(host_ + "/to-inside")),
        0);
    struct Case {
        const char* quarantine;  // below the host folder
    } cases[] = {
        {"to-root"},               // the drive's root itself
        {"to-inside"},             // a folder on it
        {"to-inside/new/deeper"},  // folders that would be made on it
        {"to-root/inside"},        // an existing folder reached through the link
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quarantine);
        const Result result =
            Cli(L"clean F: --remove-found=1 --quarantine \"" + Host(c.quarantine) + L"\"");
        EXPECT_NE(result.code, 0) << result.output;
        EXPECT_EQ(Snapshot(wine::kPlainDrive), before);
    }
}

// The quarantine folder is swapped for a link onto the drive once the first copy is in it:
// the copies still go to the folder that was opened, none reaches the drive, and a restore
// from that folder gives every file back exactly.
TEST_F(QuarantineFolderTest, FolderRepointedMidRunGetsNothingOntoTheDrive) {
    constexpr int kFiles = 200;
    LayOutFound(wine::kPlainDrive, kFiles);
    ASSERT_TRUE(wine::MakeFolder(std::wstring(wine::kPlainDrive) + L"\\decoy"));
    const auto before = Snapshot(wine::kPlainDrive);
    ASSERT_TRUE(wine::MakeFolder(Host("q")));

    std::atomic<bool> done{false};
    Result clean;
    std::thread run([&] {
        clean = Cli(L"clean F: --remove-found=1 --quarantine \"" + Host("q") + L"\"");
        done = true;
    });
    bool swapped = false;
    while (!done && !swapped) {
        // More than the manifest: a copy is in.
        if (CountFiles(Host("q")) > 1) {
            swapped = wine::RunShell("mv " + Quoted(host_ + "/q") + " " + Quoted(host_ + "/q.old") +
                                     " && ln -s " + Quoted(drive_ + "/decoy") + " " +
                                     Quoted(host_ + "/q")) == 0;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    run.join();
    ASSERT_TRUE(swapped) << "the clean ended before the first copy was seen: "
                         << CountFiles(Host("q")) << " files in the quarantine\n"
                         << clean.output;
    // Windows keeps creating below the held folder. Wine opens a name below a handle by the
    // handle's recorded path, which now leads through the link: the copies after the swap
    // fail, their files stay (exit code 3), and nothing may land on the drive either way.
    EXPECT_TRUE(clean.code == 0 || clean.code == 3) << clean.output;
    EXPECT_EQ(CountFiles(std::wstring(wine::kPlainDrive) + L"\\decoy"), 0u);
    EXPECT_GT(CountFiles(Host("q.old")), 1u);

    ASSERT_EQ(wine::RunShell("rm " + Quoted(host_ + "/q")), 0);
    const Result restore = Cli(L"restore \"" + Host("q.old") + L"\" F:");
    ASSERT_EQ(restore.code, 0) << restore.output;
    const auto after = Snapshot(wine::kPlainDrive);
    for (const auto& [path, what] : before) {
        EXPECT_EQ(after.count(path) ? after.at(path) : "<missing>", what)
            << test::N(win32::Utf16(path));
    }
}

}  // namespace
}  // namespace tarvalis

// tarvalis-cli.exe where the clean cannot do what it set out to: a write-protected stick, a
// file another program holds; and drives that are no sticks.
#include <gtest/gtest.h>

#include <string>

#include "cli_run.h"
#include "platform/win32/wide.h"
#include "support/text_print.h"
#include "win32/wine_drives.h"

namespace tarvalis {
namespace {

void Put(const std::wstring& path, std::string_view bytes, DWORD attributes = 0) {
    ASSERT_TRUE(wine::WriteFile(path, bytes));
    if (attributes) SetFileAttributesW(path.c_str(), attributes);
}

void Infect(const std::wstring& drive) {
    Put(drive + L"\\autorun.inf", "[autorun]\r\nopen=RECYCLER\\x.exe\r\n", kDosBits);
    Put(drive + L"\\RECYCLER\\x.exe", "MZ", kDosBits);
    SetFileAttributesW((drive + L"\\RECYCLER").c_str(),
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    Put(drive + L"\\Documents\\report.doc", "doc");
    SetFileAttributesW((drive + L"\\Documents").c_str(),
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    Put(drive + L"\\Documents.lnk", "L");
    Put(drive + L"\\Photos\\setup.exe", wine::InfectedExecutable(20000));
}

// A stick whose folder is mounted read-only, mapped as the removable drive G:. As root a mode
// would not stop the deletions (root passes every mode check); a read-only mount does.
class ReadOnlyStick : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string id;
        if (wine::RunShellOutput("id -u", id) != 0 || id != "0\n")
            GTEST_SKIP() << "needs root on the host, for a read-only bind mount";
        ASSERT_EQ(wine::RunShellOutput("mktemp -d", base_), 0);
        base_.erase(base_.find_last_not_of('\n') + 1);
        ASSERT_EQ(wine::RunShell("mkdir '" + base_ + "/src' '" + base_ + "/ro'"), 0);
        Infect(wine::WindowsPathOf(base_ + "/src"));
        if (wine::RunShell("mount --bind '" + base_ + "/src' '" + base_ +
                           "/ro' && mount -o "
                           "remount,bind,ro '" +
                           base_ + "/ro'") != 0) {
            wine::RunShell("umount '" + base_ + "/ro' 2>/dev/null");
            GTEST_SKIP() << "mount is not permitted here";
        }
        mounted_ = true;
        ASSERT_TRUE(wine::MapRemovableDrive('g', base_ + "/ro"));
    }
    void TearDown() override {
        wine::UnmapDrive('g');
        if (mounted_) wine::RunShell("umount '" + base_ + "/ro'");
        if (!base_.empty()) wine::RunShell("rm -rf '" + base_ + "'");
    }
    std::string base_;
    bool mounted_ = false;
};

TEST_F(ReadOnlyStick, NothingIsCountedOrReportedDoneAndEverythingStays) {
    const auto before = Snapshot(L"G:");
    ASSERT_TRUE(before.count(L"autorun.inf"));

    const Result json = Cli(L"clean G: --json");
    EXPECT_EQ(json.code, 3) << json.output;
    EXPECT_NE(json.output.find(R"("counters":{"foldersRestored":0,"filesRestored":0,)"
                               R"("virusesRemoved":0,"junkRemoved":0})"),
              std::string::npos)
        << json.output;
    EXPECT_NE(json.output.find(R"({"path":"autorun.inf","rule":"fixed removal 4","done":"deleted",)"
                               R"("succeeded":false,"carriedOut":false,"cleanerPath":)"),
              std::string::npos)
        << json.output;
    EXPECT_EQ(json.output.find(R"("carriedOut":true)"), std::string::npos) << json.output;
    // One line on standard error for each item that stayed.
    EXPECT_NE(json.output.find("tarvalis-cli: G:\\autorun.inf не удалён"), std::string::npos)
        << json.output;
    EXPECT_NE(json.output.find("tarvalis-cli: G:\\Photos\\setup.exe не удалён"), std::string::npos)
        << json.output;
    EXPECT_EQ(Snapshot(L"G:"), before);

    const Result report = Cli(L"clean G:");
    EXPECT_EQ(report.code, 3) << report.output;
    EXPECT_EQ(report.output.find("возродились"), std::string::npos) << report.output;
    EXPECT_NE(report.output.find("Готово! Странно... но тут всё относительно чисто! :)"),
              std::string::npos)
        << report.output;
    EXPECT_EQ(Snapshot(L"G:"), before);
}

class HeldFile : public ::testing::Test {
  protected:
    void SetUp() override { wine::EmptyFolder(wine::kPlainDrive); }
    void TearDown() override { wine::EmptyFolder(wine::kPlainDrive); }
};

// A worm file another program has open without letting it be deleted: the clean goes on,
// the file stays, and the exit code and standard error say so.
TEST_F(HeldFile, AFileOpenWithoutShareDeleteGivesExit3AndItsReason) {
    const std::wstring drive = wine::kPlainDrive;
    Infect(drive);
    HANDLE held =
        CreateFileW((drive + L"\\autorun.inf").c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Result result = Cli(L"clean F:");
    CloseHandle(held);
    EXPECT_EQ(result.code, 3) << result.output;
    EXPECT_NE(result.output.find("tarvalis-cli: F:\\autorun.inf не удалён: открыт другой "
                                 "программой\n"),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(wine::Exists(drive + L"\\autorun.inf"));
    // The rest of the cure was done.
    EXPECT_FALSE(wine::Exists(drive + L"\\RECYCLER"));
    EXPECT_FALSE(wine::Exists(drive + L"\\Photos\\setup.exe"));
    EXPECT_NE(result.output.find("возродились"), std::string::npos) << result.output;

    // With nothing held, the same stick cleans to 0.
    Infect(drive);
    const Result again = Cli(L"clean F:");
    EXPECT_EQ(again.code, 0) << again.output;
}

// A fixed drive, by its letter or its root path, is cleaned only with --hdd.
TEST(FixedDrive, ByLetterOrRootPathIsRefusedWithoutHdd) {
    for (const wchar_t* given : {L"C:", L"c:", L"C:\\", L"c:/", L"Z:\\"}) {
        SCOPED_TRACE(test::N(win32::Utf16(given)));
        for (const wchar_t* extra : {L"", L" --dry-run", L" --json"}) {
            const Result result = Cli(std::wstring(L"clean ") + given + extra);
            EXPECT_EQ(result.code, 2) << result.output;
            EXPECT_NE(result.output.find("несъёмный диск; чтобы лечить его, добавьте --hdd"),
                      std::string::npos)
                << result.output;
            EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1);
        }
    }
    // A removable drive's root path is that drive.
    wine::EmptyFolder(wine::kPlainDrive);
    const Result removable = Cli(L"clean F:\\ --dry-run");
    EXPECT_EQ(removable.code, 0) << removable.output;
}

// Runs the program with standard output as given (INVALID_HANDLE_VALUE: none) and standard
// error into a file; the exit code, and what standard error held.
int RunWithOutput(const std::wstring& args, HANDLE out, std::string& error) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring errPath = std::wstring(temp) + L"tarvalis-cli-stderr.txt";
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE err = CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    if (err == INVALID_HANDLE_VALUE) return -1;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    std::wstring line = L"\"" + CliExe() + L"\" " + args;
    DWORD code = 1234;
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, 60000);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(err);
    error.clear();
    HANDLE read = CreateFileW(errPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    char buffer[4096];
    DWORD got = 0;
    if (read != INVALID_HANDLE_VALUE) {
        ReadFile(read, buffer, sizeof buffer, &got, nullptr);
        CloseHandle(read);
    }
    error.assign(buffer, got);
    DeleteFileW(errPath.c_str());
    return static_cast<int>(code);
}

// Only a reader gone from the pipe ends the output quietly: a full disk or no standard output
// at all is an error line and exit 1.
TEST(Output, ThatCannotBeWrittenIsAnErrorNotASuccess) {
    wine::EmptyFolder(wine::kPlainDrive);
    Infect(wine::kPlainDrive);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE full = CreateFileW(L"Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherit, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(full, INVALID_HANDLE_VALUE);
    struct Case {
        const char* what;
        HANDLE out;
        const char* russian;
        const char* english;
    } cases[] = {
        {"a full disk", full, "tarvalis-cli: не удалось записать стандартный вывод: нет места\n",
         "tarvalis-cli: cannot write standard output: no space left\n"},
        {"no standard output", INVALID_HANDLE_VALUE,
         "tarvalis-cli: не удалось записать стандартный вывод: поток закрыт\n",
         "tarvalis-cli: cannot write standard output: the stream is closed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const wchar_t* args : {L"list", L"clean F: --json --dry-run"}) {
            std::string error;
            EXPECT_EQ(RunWithOutput(args, c.out, error), 1) << error;
            EXPECT_EQ(error, Russian() ? c.russian : c.english);
        }
    }
    CloseHandle(full);
    wine::EmptyFolder(wine::kPlainDrive);
}

}  // namespace
}  // namespace tarvalis

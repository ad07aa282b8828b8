// tarvalis-cli.exe under Wine, as a script would run it, beside the window's own cleaner.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cleaning/clean_drive.h"
#include "cli/messages.h"
#include "cli_run.h"
#include "core/controls.h"
#include "core/program.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_system.h"
#include "platform/win32/win32_volumes.h"
#include "platform/win32/win32_window_system.h"
#include "support/clean_on_worker.h"
#include "support/text_print.h"
#include "text/text.h"
#include "win32/wine_drives.h"

namespace tarvalis {
namespace {

namespace wine = test::wine;
using test::U;

std::wstring F(const std::wstring& name) {
    return std::wstring(wine::kPlainDrive) + L"\\" + name;
}

void Put(const std::wstring& path, std::string_view bytes, DWORD attributes = 0) {
    ASSERT_TRUE(wine::WriteFile(path, bytes));
    if (attributes) SetFileAttributesW(path.c_str(), attributes);
}

// The same infected stick each time, on the drive given.
void LayOut(const std::wstring& drive) {
    auto at = [&drive](const wchar_t* name) { return drive + L"\\" + name; };
    Put(at(L"autorun.inf"), "[autorun]\r\nopen=recycle.exe\r\n", kDosBits);
    Put(at(L"RECYCLER\\S-1-5-21\\worm.exe"), "MZ", kDosBits);
    SetFileAttributesW(at(L"RECYCLER").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    Put(at(L"desktop.ini"), "[.ShellClassInfo]", FILE_ATTRIBUTE_HIDDEN);
    Put(at(L"Documents\\report.doc"), "doc", FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW(at(L"Documents").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    Put(at(L"Documents.lnk"), "L");
    Put(at(L"notes.txt"), "n", FILE_ATTRIBUTE_HIDDEN);
    Put(at(L"~$report.doc"), "t", FILE_ATTRIBUTE_HIDDEN);
    Put(at(L"FOUND.000\\FILE0000.CHK"), "chk");
    Put(at(L"Photos\\2024\\setup.exe"), wine::InfectedExecutable(20000));
}

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override { wine::EmptyFolder(wine::kPlainDrive); }
    void TearDown() override { wine::EmptyFolder(wine::kPlainDrive); }
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST_F(CliTest, SameReportAndSameDriveAsTheWindowsCleaner) {
    // The window's cleaner first, on its real LogView.
    LayOut(wine::kPlainDrive);
    std::vector<std::string> windowReport;
    std::map<std::wstring, std::string> windowTree;
    {
        win32::Win32WindowSystem windows{GetModuleHandleW(nullptr)};
        win32::Win32Volumes volumes;
        win32::Win32FileSystem files;
        win32::Win32Registry registry;
        win32::Win32System system;
        Program program{Platform{windows, volumes, files, registry, system}};
        program.settings.RemoveFoundFolders = 1;
        ASSERT_TRUE(windows.OpenMainWindow(U("Тарвалис v1.93"), kMainClientWidth, 248));
        windows.CreateControl(ControlSpecOf(DriveList));
        windows.CreateControl(ControlSpecOf(LogView));
        windows.ListAppend(DriveList, U("Без названия - F:"));
        SendMessageW(windows.ControlHandle(DriveList), LB_SETCURSEL, 0, 0);
        test::CleanOnWorker(program);
        windowReport = Lines(Utf16ToUtf8(windows.GetText(LogView)));
        windowTree = Snapshot(wine::kPlainDrive);
    }
    wine::EmptyFolder(wine::kPlainDrive);
    LayOut(wine::kPlainDrive);

    const Result result = Cli(L"clean f: --remove-found=1 --remove-office-temp=0");
    EXPECT_EQ(result.code, 0) << result.output;
    auto report = Lines(result.output);
    ASSERT_EQ(report.size(), windowReport.size()) << result.output;
    // In English the same lines, each in its English rendering.
    if (!Russian()) {
        SetLanguage(Language::English);
        for (auto& line : windowReport) line = Utf16ToUtf8(ReportText(Utf8ToUtf16(line)));
        EXPECT_NE(std::find(report.begin(), report.end(), ">>> 1 folders restored."), report.end())
            << result.output;
    }
    // All but the start time, which is the line's end.
    EXPECT_EQ(report[0].substr(0, report[0].size() - 8),
              windowReport[0].substr(0, windowReport[0].size() - 8));
    for (std::size_t i = 1; i < report.size(); ++i) EXPECT_EQ(report[i], windowReport[i]);
    EXPECT_EQ(Snapshot(wine::kPlainDrive), windowTree);
    EXPECT_FALSE(wine::Exists(F(L"Photos\\2024\\setup.exe")));
}

TEST_F(CliTest, JsonAndDryRun) {
    LayOut(wine::kPlainDrive);
    const auto before = Snapshot(wine::kPlainDrive);
    const Result dry = Cli(L"clean F: --json --dry-run --remove-found=1 --remove-office-temp=0");
    ASSERT_EQ(dry.code, 0) << dry.output;
    EXPECT_EQ(Snapshot(wine::kPlainDrive), before);
    for (
        const char* field :
        {R"("drive":"F:")", R"("dryRun":true)", R"("ended":"done")",
         R"("counters":{"foldersRestored":1,"filesRestored":2,"virusesRemoved":3,"junkRemoved":3})",
         R"({"path":"autorun.inf","rule":"fixed removal 4","done":"deleted","succeeded":true,"carriedOut":false,"cleanerPath":)",
         R"({"path":"Photos\\2024\\setup.exe","rule":"infected executable","done":"deleted","succeeded":true,"carriedOut":false,"cleanerPath":)"})
        EXPECT_NE(dry.output.find(field), std::string::npos) << field << "\n" << dry.output;

    const Result real = Cli(L"clean F: --json --remove-found=1 --remove-office-temp=0");
    ASSERT_EQ(real.code, 0) << real.output;
    EXPECT_NE(
        real.output.find(
            R"("counters":{"foldersRestored":1,"filesRestored":2,"virusesRemoved":3,"junkRemoved":3})"),
        std::string::npos)
        << real.output;
    EXPECT_NE(
        real.output.find(
            R"("rule":"fixed removal 4","done":"deleted","succeeded":true,"carriedOut":true)"),
        std::string::npos);

    // The drive list as one document.
    const Result list = Cli(L"list --json");
    ASSERT_EQ(list.code, 0) << list.output;
    EXPECT_NE(list.output.find(R"("drive":"F:","type":"removable")"), std::string::npos)
        << list.output;
}

TEST_F(CliTest, BadInputsAndQuarantineRoundTrip) {
    LayOut(wine::kPlainDrive);
    const auto before = Snapshot(wine::kPlainDrive);
    struct Case {
        const wchar_t* args;
        int code;
        const char* russian;
        const char* english;
    } cases[] = {
        {L"", 2, "не указана команда", "no command given"},
        {L"clean", 2, "не указан носитель", "no drive given"},
        {L"clean F: --bogus", 2, "неизвестный параметр", "unknown option '--bogus'"},
        {L"clean Q:", 2, "носителя Q: нет", "there is no drive Q:"},
        {L"clean F: --quarantine F:\\q", 2, "на самом носителе", "is on the drive F: itself"},
        {L"--help", 0, "Использование:", "Usage:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::N(win32::Utf16(c.args)));
        const Result result = Cli(c.args);
        EXPECT_EQ(result.code, c.code);
        const char* message = Russian() ? c.russian : c.english;
        EXPECT_NE(result.output.find(message), std::string::npos) << result.output;
        EXPECT_EQ(Snapshot(wine::kPlainDrive), before);
    }
    EXPECT_EQ(Cli(L"--version").output, "tarvalis-cli 1.93\n");

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring quarantine = std::wstring(temp) + L"tarvalis-cli-quarantine";
    wine::EmptyFolder(quarantine);
    const Result clean = Cli(L"clean F: --remove-found=1 --remove-office-temp=1 --quarantine \"" +
                             quarantine + L"\"");
    ASSERT_EQ(clean.code, 0) << clean.output;
    EXPECT_FALSE(wine::Exists(F(L"autorun.inf")));
    const Result restore = Cli(L"restore \"" + quarantine + L"\" F:");
    EXPECT_EQ(restore.code, 0) << restore.output;
    const auto after = Snapshot(wine::kPlainDrive);
    for (const auto& [path, what] : before) {
        // The entries the clean made visible stay visible; everything deleted is back exactly.
        if (path == L"Documents" || path == L"notes.txt") continue;
        EXPECT_EQ(after.count(path) ? after.at(path) : "<missing>", what)
            << test::N(win32::Utf16(path));
    }
    wine::EmptyFolder(quarantine);
    RemoveDirectoryW(quarantine.c_str());
}

// watch: a drive that the mount manager adds while it waits, with the arrival message sent to
// its window as the system would broadcast it; WM_CLOSE ends it.
TEST_F(CliTest, WatchCleansADriveThatArrives) {
    std::string folder;
    ASSERT_EQ(wine::RunShellOutput("mktemp -d", folder), 0);
    folder.erase(folder.find_last_not_of("\n") + 1);
    wine::UnmapDrive('g');

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring outPath = std::wstring(temp) + L"tarvalis-cli-watch.txt";
    DeleteFileW(outPath.c_str());
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process{};
    std::wstring line = L"\"" + CliExe() + L"\" watch --json";
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &startup, &process));
    CloseHandle(out);

    // The deadlines only end a hang: a process of Wine's may take seconds on two loaded cores.
    HWND window = nullptr;
    for (const DWORD start = GetTickCount(); !window && GetTickCount() - start < 60000;) {
        Sleep(20);
        window = FindWindowW(L"TarvalisCliDeviceWindow", nullptr);
    }
    ASSERT_NE(window, nullptr);

    ASSERT_EQ(wine::RunShell("printf '[autorun]' > '" + folder + "/autorun.inf'"), 0);
    ASSERT_TRUE(wine::MapRemovableDrive('g', folder));
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_DEVICECHANGE, 0x8000, 0, SMTO_ABORTIFHUNG, 5000, &ignored);

    std::string text;
    for (const DWORD start = GetTickCount();
         text.find("\"ended\"") == std::string::npos && GetTickCount() - start < 60000;) {
        Sleep(20);
        HANDLE read = CreateFileW(outPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        if (read == INVALID_HANDLE_VALUE) continue;
        char buffer[65536];
        DWORD got = 0;
        ReadFile(read, buffer, sizeof buffer, &got, nullptr);
        CloseHandle(read);
        text.assign(buffer, got);
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 1234;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    EXPECT_EQ(code, 0u);
    KeepJsonDocuments(text);
    EXPECT_NE(text.find(R"("drive":"G:")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("ended":"done")"), std::string::npos) << text;
    EXPECT_NE(
        text.find(
            R"({"path":"autorun.inf","rule":"fixed removal 4","done":"deleted","succeeded":true,"carriedOut":true,"cleanerPath":)"),
        std::string::npos)
        << text;
    // Drives there before the watch began (E:, F:) are left alone without --now.
    EXPECT_EQ(text.find(R"("drive":"F:")"), std::string::npos) << text;
    wine::UnmapDrive('g');
    wine::RunShell("rm -rf '" + folder + "'");
    DeleteFileW(outPath.c_str());
}

}  // namespace
}  // namespace tarvalis

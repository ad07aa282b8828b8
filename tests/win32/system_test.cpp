// The Windows version, the local time and opening a drive in the file browser, under Wine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "app/main_window.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_system.h"
#include "platform/win32/windows_api.h"
#include "support/text_print.h"
#include "win32/wine_drives.h"

namespace tarvalis {
namespace {

// The version the prefix was made with: wine-run.sh's TARVALIS_WINVER (winxp64, the XP of
// 64-bit Windows, 5.2 on a workstation), or Wine 8's default, Windows 7.
TEST(SystemTest, VersionIsTheRealOneAndGivesItsTier) {
    const char* winver = std::getenv("TARVALIS_WINVER");
    const bool xp = winver != nullptr && std::string(winver) == "winxp64";
    win32::Win32System system;
    const OsVersion version = system.GetOsVersion();
    ASSERT_TRUE(version.available);
    EXPECT_EQ(version.platformId, kPlatformWin32Nt);
    EXPECT_TRUE(version.workstation);
    EXPECT_EQ(version.major, xp ? 5u : 6u);
    EXPECT_EQ(version.minor, xp ? 2u : 1u);
    EXPECT_EQ(ComputeOsTier(version), xp ? 60 : 80);
}

TEST(SystemTest, LocalTimeIsTheClockOfTheDay) {
    win32::Win32System system;
    SYSTEMTIME before;
    GetLocalTime(&before);
    const TimeOfDay now = system.LocalTime();
    const int seconds = now.hour * 3600 + now.minute * 60 + now.second;
    const int expected = before.wHour * 3600 + before.wMinute * 60 + before.wSecond;
    EXPECT_TRUE(seconds == expected || seconds == expected + 1 ||
                (expected == 86399 && seconds == 0))
        << now.hour << ":" << now.minute << ":" << now.second;
}

std::wstring ImagePath(DWORD processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) return {};
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    return path;
}

TEST(SystemTest, OpenDriveStartsTheBrowserOfTheWindowsFolderNotOnePlantedBesideUs) {
    // A planted explorer.exe sits beside this program, which also runs in that folder.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self);
    folder.resize(folder.find_last_of(L'\\'));
    const std::wstring planted = folder + L"\\explorer.exe";
    const std::wstring mark = planted + L".ran";
    ASSERT_NE(GetFileAttributesW(planted.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(mark.c_str());
    SetCurrentDirectoryW(folder.c_str());

    wchar_t windowsFolder[MAX_PATH];
    GetWindowsDirectoryW(windowsFolder, MAX_PATH);
    const std::wstring expected = std::wstring(windowsFolder) + L"\\explorer.exe";
    EXPECT_EQ(win32::ExplorerPath(), expected);
    EXPECT_EQ(win32::ExplorerCommandLine(win32::ExplorerPath(), u"F:"),
              L"\"" + expected + L"\" F:");

    const std::set<DWORD> before = test::wine::ExplorerProcesses();
    win32::Win32System system;
    system.OpenDrive(u"F:");
    std::wstring started;
    std::set<DWORD> startedIds;
    // Wine's explorer may take many seconds to start on two loaded cores.
    for (const DWORD start = GetTickCount(); started.empty() && GetTickCount() - start < 60000;) {
        for (DWORD id : test::wine::ExplorerProcesses()) {
            if (!before.count(id)) {
                startedIds.insert(id);
                started = ImagePath(id);
            }
        }
        Sleep(50);
    }
    // The browser goes with the test: left running, it outlives this program and, ended with
    // the prefix, Wine's own crash report lands in this test's output.
    for (DWORD id : startedIds) {
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
            TerminateProcess(process, 0);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }
    const bool sawNew = !startedIds.empty();
    EXPECT_TRUE(sawNew) << before.size();
    // Wine runs its built-in browser for C:\windows\explorer.exe from the system folder.
    const std::wstring windowsPrefix = std::wstring(windowsFolder) + L"\\";
    EXPECT_EQ(_wcsnicmp(started.c_str(), windowsPrefix.c_str(), windowsPrefix.size()), 0)
        << test::N(win32::Utf16(started));
    EXPECT_NE(_wcsicmp(started.c_str(), planted.c_str()), 0);
    EXPECT_EQ(GetFileAttributesW(mark.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace tarvalis

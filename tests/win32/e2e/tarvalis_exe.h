#pragma once

// tarvalis.exe started as a user would start it and driven from outside by control ids, as a
// user's clicks would: what every end-to-end test of the exe shares.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/controls.h"
#include "platform/win32/windows_api.h"

namespace tarvalis::e2e {

std::string Env(const char* name);
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 20000);
// A control's text with every line break as "\n".
std::u16string WindowText(HWND hwnd);
std::vector<std::u16string> Lines(const std::u16string& text);
int ClientHeight(HWND hwnd);
// A REG_SZ value under the program's settings key, or "<none>".
std::wstring Setting(const wchar_t* name);
// A path on the plain test drive F:.
std::wstring F(const std::wstring& name);
// Stores a REG_SZ value under the program's settings key, for the next start to read.
void StoreSetting(const wchar_t* name, const wchar_t* value);
// A path quoted for the host's shell (the paths here hold no quote).
std::string Quoted(const std::string& path);

// The report's counter lines.
constexpr std::size_t kFoldersLine = 2;
constexpr std::size_t kFilesLine = 3;
constexpr std::size_t kVirusesLine = 4;
constexpr std::size_t kJunkLine = 5;
// The number on a counter line of the report, or -1 while the line is not (yet) there: the
// worker rewrites the report line by line.
int Counter(const std::vector<std::u16string>& lines, std::size_t line);

class TarvalisExe : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Stores the current version as seen, so no change history opens at start-up.
    static void SeenVersion();

    // Starts the exe in workingFolder (the driver's own when empty) and waits for its window;
    // another copy of the exe when exe is given, with one more environment variable when
    // variable ("NAME=value") is given.
    void Start(const std::wstring& workingFolder = L"", const std::wstring& exe = L"",
               const std::wstring& variable = L"");
    HWND FindOwn(const wchar_t* windowClass);
    HWND Control(int id) { return GetDlgItem(main_, id); }
    void Press(int id);
    void SelectDrive(const std::u16string& entry);
    bool WaitHeight(int height);
    // The whole screen as ImageMagick sees the virtual display.
    void Screenshot(const std::string& state);
    // A close request; the process must end with exit code 0 (within 30 s, which only ends a
    // hang: a process of Wine's may take seconds to go on two loaded cores).
    void Close();
    // Ends a process that a failed test left running.
    void EndProcess();
    std::u16string Log() { return WindowText(Control(LogView)); }

    HANDLE process_ = nullptr;
    DWORD processId_ = 0;
    HWND main_ = nullptr;
    DWORD startMs_ = 0;
};

}  // namespace tarvalis::e2e

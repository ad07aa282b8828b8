// tarvalis.exe under Wine with the user's mouse input through the system's input queue: clicks
// that come while the program is busy in a slide wait in the queue, and each meets the window as
// the one before it left it.
#include <gtest/gtest.h>

#include <string>

#include "core/controls.h"
#include "platform/win32/windows_api.h"
#include "support/text_print.h"
#include "win32/e2e/tarvalis_exe.h"
#include "win32/wine_drives.h"

namespace tarvalis {
namespace {

using namespace e2e;
namespace wine = test::wine;
using test::U;

// A left click through SendInput at a point of a window, in its screen coordinates.
void ClickIn(HWND hwnd, int dx = -1) {
    RECT area{};
    ASSERT_TRUE(GetWindowRect(hwnd, &area));
    const int x = dx >= 0 ? area.left + dx : (area.left + area.right) / 2;
    const int y = (area.top + area.bottom) / 2;
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input[3] = {};
    for (INPUT& i : input) i.type = INPUT_MOUSE;
    input[0].mi.dx = MulDiv(x, 65535, width - 1);
    input[0].mi.dy = MulDiv(y, 65535, height - 1);
    input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ASSERT_EQ(SendInput(3, input, sizeof(INPUT)), 3u);
}

bool Checked(HWND box) {
    return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

TEST_F(TarvalisExe, ClicksDuringASlideMeetTheWindowAsTheLoopFindsIt) {
    SeenVersion();
    // Thousands of hidden root files keep the clean running long enough to watch.
    ASSERT_EQ(wine::RunShell("cd '" + wine::DriveFolder('f') +
                             "' && i=0; while [ $i -lt 4000 ]; do : > .hidden$i; i=$((i+1)); done"),
              0);
    Start();
    SelectDrive(U("Без названия - F:"));
    HWND cure = Control(CureButton);
    HWND options = Control(OptionsButton);
    HWND showHdd = Control(ShowHddCheckBox);

    // "Помощь", and while its panel slides open "Вылечить!", "Опции" and "Показывать HDD".
    ClickIn(Control(HelpButton));
    const DWORD start = GetTickCount();
    int height = ClientHeight(main_);
    while ((height <= kClosedHeight || height >= 390) && GetTickCount() - start < 20000) {
        Sleep(1);
        height = ClientHeight(main_);
    }
    ASSERT_GT(height, kClosedHeight) << "the About panel did not slide";
    ClickIn(cure);
    ClickIn(options);
    ClickIn(showHdd, 6);
    ASSERT_LT(ClientHeight(main_), 390) << "the clicks came after the slide";

    // The clean starts from the About panel and disables the other two before their clicks.
    ASSERT_TRUE(WaitFor([&] { return Control(ProgressImage) != nullptr; }));
    ASSERT_TRUE(WaitHeight(248));
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(Control(RemoveFoundCheckBox), nullptr) << "no Options panel";
        EXPECT_EQ(Control(HelpText), nullptr);
        EXPECT_EQ(ClientHeight(main_), 248);
        Sleep(20);
    }
    EXPECT_FALSE(Checked(showHdd)) << "the box still shows the setting";
    EXPECT_EQ(Setting(L"ShowHDD"), L"<none>");
    EXPECT_EQ(Setting(L"RemoveFoundFolders"), L"<none>");
    const bool running = WindowText(cure) == U("Остановить!");
    if (running) {
        EXPECT_FALSE(IsWindowEnabled(options));
    }
    Screenshot("clicks-during-a-slide");

    // A press during the clean is the stop.
    if (running) {
        ClickIn(cure);
        ASSERT_TRUE(WaitFor([&] { return Control(OpenDriveButton) != nullptr; }));
        EXPECT_EQ(Lines(Log()).back(), U("Процесс лечения прерван."));
    }
    // A new clean, and the close request during it ends the program.
    ClickIn(cure);
    ASSERT_TRUE(WaitFor([&] { return Control(ProgressImage) != nullptr; }));
    PostMessageW(main_, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process_, 30000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process_, &code);
    EXPECT_EQ(code, 0u);
}

TEST_F(TarvalisExe, TheHistoryWindowKeepsClicksFromTheMainWindow) {
    Start();  // nothing stored: the change history opens at start-up
    HWND history = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (history = FindOwn(L"TarvalisHistoryWindow")) != nullptr; }));
    EXPECT_FALSE(IsWindowEnabled(main_)) << "MainWindow is disabled while the history is open";
    HWND showHdd = Control(ShowHddCheckBox);
    HWND help = Control(HelpButton);
    // The history window covers MainWindow: moved aside, as a user would drag it.
    SetWindowPos(history, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(WaitFor([&] {
        RECT area{};
        GetWindowRect(history, &area);
        return area.left == 0 && area.top == 0;
    }));
    ClickIn(showHdd, 6);
    ClickIn(help);
    // Posted straight to the controls, past the disabled window: the program drops them too.
    PostMessageW(showHdd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(6, 10));
    PostMessageW(showHdd, WM_LBUTTONUP, 0, MAKELPARAM(6, 10));
    Sleep(300);
    EXPECT_EQ(Setting(L"ShowHDD"), L"<none>");
    PostMessageW(main_, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(history); }));
    EXPECT_TRUE(IsWindowEnabled(main_));
    Sleep(300);
    EXPECT_EQ(WaitForSingleObject(process_, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(ClientHeight(main_), kClosedHeight) << "no About panel";
    EXPECT_EQ(Setting(L"ShowHDD"), L"<none>");
    EXPECT_EQ(Setting(L"Version"), L"193");
    Close();
}

}  // namespace
}  // namespace tarvalis

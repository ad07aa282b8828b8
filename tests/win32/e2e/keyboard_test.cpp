// tarvalis.exe by keyboard alone, with real key input (SendInput) to its window: Tab and
// Shift+Tab move the focus through its controls and pass over disabled ones, an arrow key picks
// the stick, Space presses the focused button.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

void Key(WORD key, bool shift = false) {
    std::vector<INPUT> inputs;
    auto add = [&](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    if (shift) add(VK_SHIFT, false);
    add(key, false);
    add(key, true);
    if (shift) add(VK_SHIFT, true);
    ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)),
              inputs.size());
}

class TarvalisExeKeyboard : public TarvalisExe {
  protected:
    // The control that has the keyboard focus in the program's window.
    int Focused() {
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        if (!GetGUIThreadInfo(GetWindowThreadProcessId(main_, nullptr), &info)) return -1;
        return info.hwndFocus != nullptr ? GetDlgCtrlID(info.hwndFocus) : 0;
    }
    // Presses a key and waits until the focus has moved to the control.
    void Expect(WORD key, bool shift, int id) {
        const int before = Focused();
        Key(key, shift);
        EXPECT_TRUE(WaitFor([&] { return Focused() == id; }))
            << "from " << before << " to " << id << ", but at " << Focused();
    }
    int Selected() {
        return static_cast<int>(SendMessageW(Control(DriveList), LB_GETCURSEL, 0, 0));
    }
};

TEST_F(TarvalisExeKeyboard, TabArrowAndSpaceCleanAStick) {
    SeenVersion();
    // Thousands of hidden root files keep the clean running long enough to move about in it.
    ASSERT_EQ(wine::RunShell("cd '" + wine::DriveFolder('f') +
                             "' && i=0; while [ $i -lt 4000 ]; do : > .hidden$i; i=$((i+1)); done"),
              0);
    Start();
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(Control(DriveList), LB_GETCOUNT, 0, 0) == 2; }));
    SetForegroundWindow(main_);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == main_; }));

    // From start-up Tab reaches the list, past the check box before it.
    const int start = Focused();
    Key(VK_TAB);
    ASSERT_TRUE(WaitFor([&] { return Focused() != start; }));
    if (Focused() != DriveList) {
        ASSERT_EQ(Focused(), ShowHddCheckBox);
        Expect(VK_TAB, false, DriveList);
    }
    ASSERT_EQ(Focused(), DriveList);

    // Down arrows pick the entries in turn: the stick F: is the second.
    Key(VK_DOWN);
    ASSERT_TRUE(WaitFor([&] { return Selected() == 0; }));
    Key(VK_DOWN);
    ASSERT_TRUE(WaitFor([&] { return Selected() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(Control(CureButton)) != FALSE; }));

    // Tab walks on through the two small buttons to "Вылечить!", and Space starts the clean.
    Expect(VK_TAB, false, OptionsButton);
    Expect(VK_TAB, false, HelpButton);
    Expect(VK_TAB, false, CureButton);
    EXPECT_EQ(WindowText(Control(CureButton)), U("Вылечить!"));
    Key(VK_SPACE);
    ASSERT_TRUE(WaitFor([&] { return WindowText(Control(CureButton)) == U("Остановить!"); }));

    // During the clean the small buttons and the check box are disabled: Shift+Tab goes from
    // the stop button straight back to the list, and Tab straight on to the stop button.
    ASSERT_FALSE(IsWindowEnabled(Control(HelpButton)));
    Expect(VK_TAB, true, DriveList);
    Expect(VK_TAB, false, CureButton);
    ASSERT_EQ(Selected(), 1);
    Key(VK_SPACE);  // stop
    ASSERT_TRUE(WaitFor([&] { return Control(OpenDriveButton) != nullptr; }, 60000));
    EXPECT_EQ(Lines(Log()).back(), U("Процесс лечения прерван."));

    // Everything enabled again: Shift+Tab walks back through every control.
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(Control(HelpButton)) != FALSE; }));
    ASSERT_EQ(Focused(), CureButton);
    Expect(VK_TAB, true, HelpButton);
    Expect(VK_TAB, true, OptionsButton);
    Expect(VK_TAB, true, DriveList);
    Expect(VK_TAB, true, ShowHddCheckBox);
    Close();
}

TEST_F(TarvalisExeKeyboard, TabPassesTheReportAndTheHelpAndEscapeClosesNothing) {
    SeenVersion();
    Start();
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(Control(DriveList), LB_GETCOUNT, 0, 0) == 2; }));
    SetForegroundWindow(main_);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == main_; }));
    // The first control has the keyboard from the start.
    ASSERT_TRUE(WaitFor([&] { return Focused() == ShowHddCheckBox; }, 5000)) << Focused();

    Expect(VK_TAB, false, DriveList);
    Key(VK_DOWN);
    ASSERT_TRUE(WaitFor([&] { return Selected() == 0; }));
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(Control(CureButton)) != FALSE; }));
    Expect(VK_TAB, true, ShowHddCheckBox);
    Expect(VK_TAB, false, DriveList);
    Expect(VK_TAB, false, OptionsButton);
    Expect(VK_TAB, false, HelpButton);
    Expect(VK_TAB, false, CureButton);
    Key(VK_SPACE);
    ASSERT_TRUE(WaitFor([&] { return Control(OpenDriveButton) != nullptr; }, 60000));
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(Control(HelpButton)) != FALSE; }));

    // After the clean: into the report and out of it on both sides.
    ASSERT_EQ(Focused(), CureButton);
    Expect(VK_TAB, false, LogView);
    Expect(VK_TAB, false, OpenDriveButton);
    Expect(VK_TAB, true, LogView);
    // Escape in the report: the window stays, and the report with it.
    const std::u16string report = Log();
    Key(VK_ESCAPE);
    EXPECT_EQ(WaitForSingleObject(process_, 500), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(IsWindowVisible(main_));
    EXPECT_EQ(Log(), report);
    Expect(VK_TAB, true, CureButton);
    Expect(VK_TAB, true, HelpButton);

    // The help panel: past its text to "История изменений".
    Key(VK_SPACE);
    ASSERT_TRUE(WaitFor([&] { return Control(HistoryButton) != nullptr; }));
    ASSERT_TRUE(WaitFor([&] { return ClientHeight(main_) > 300; }));
    Expect(VK_TAB, false, CureButton);
    Expect(VK_TAB, false, HelpText);
    Expect(VK_TAB, false, HistoryButton);
    Expect(VK_TAB, true, HelpText);
    Key(VK_ESCAPE);
    EXPECT_EQ(WaitForSingleObject(process_, 500), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(Focused(), HelpText);
    Close();
}

}  // namespace
}  // namespace tarvalis

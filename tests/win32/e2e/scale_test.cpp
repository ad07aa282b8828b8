// tarvalis.exe at the display scale of its Wine prefix (TARVALIS_LOGPIXELS, 96 when unset):
// every control where the table puts it times the scale, each slide ending at the scaled
// height, and a screenshot of each state.
#include <gtest/gtest.h>

#include <cstdlib>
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

int Dpi() {
    const std::string asked = Env("TARVALIS_LOGPIXELS");
    return asked.empty() ? 96 : std::atoi(asked.c_str());
}

// The table's pixels at the prefix's scale, rounded as the program rounds.
int S(int value) {
    return MulDiv(value, Dpi(), 96);
}

// This driver must see the real pixels, not ones scaled for a program unaware of the scale.
void BeAwareOfTheScale() {
    using ContextFn = BOOL(WINAPI*)(HANDLE);
    const auto setContext = reinterpret_cast<ContextFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    if (setContext == nullptr || !setContext(reinterpret_cast<HANDLE>(-4))) SetProcessDPIAware();
}

class TarvalisExeScale : public TarvalisExe {
  protected:
    void SetUp() override {
        BeAwareOfTheScale();
        TarvalisExe::SetUp();
    }

    // Position and size in the client area of the window that holds the control.
    static RECT Placed(HWND control) {
        RECT area{};
        GetWindowRect(control, &area);
        MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&area), 2);
        return area;
    }

    // Each control of the list where the table puts it. (Its caption is measured in the
    // window system's own test: a font handle means nothing outside its process.)
    void ExpectLaidOut(HWND window, const std::vector<ControlId>& ids) {
        for (ControlId id : ids) {
            SCOPED_TRACE(testing::Message() << "control " << id << " at " << Dpi() << " dpi");
            HWND control = GetDlgItem(window, id);
            ASSERT_NE(control, nullptr);
            ControlSpec spec = ControlSpecOf(id);
            if (id == ProgressImage) {
                spec.width = 220;  // the embedded animation's strip
                spec.height = 19;
            }
            const RECT area = Placed(control);
            EXPECT_NEAR(area.left, S(spec.x), 1);
            EXPECT_NEAR(area.top, S(spec.y), 1);
            EXPECT_NEAR(area.right - area.left, S(spec.width), 1);
            EXPECT_NEAR(area.bottom - area.top, S(spec.height), 1);
        }
    }

    // Named by the scale: dpi120-idle.png, and default-dpi96-idle.png in the default run.
    void Shot(const std::string& state) { Screenshot("dpi" + std::to_string(Dpi()) + "-" + state); }

    // A slide ends at the scaled height. Each step repaints a window grown with the scale,
    // which on a loaded machine takes its time.
    bool WaitScaledHeight(int height) {
        return WaitFor([&] { return ClientHeight(main_) == S(height); }, 60000);
    }

    void ExpectClientSize(HWND window, int width, int height) {
        RECT client{};
        GetClientRect(window, &client);
        EXPECT_EQ(client.right, S(width));
        EXPECT_EQ(client.bottom, S(height));
    }
};

const std::vector<ControlId> kPermanent = {ShowHddCheckBox, DriveList, OptionsButton, HelpButton,
                                           CureButton};

TEST_F(TarvalisExeScale, EveryStateIsLaidOutAtTheDisplayScale) {
    // First start: the change history opens over the main window.
    Start();
    HWND history = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (history = FindOwn(L"TarvalisHistoryWindow")) != nullptr; }));
    ExpectClientSize(history, kHistoryClientWidth, kHistoryClientHeight);
    ExpectLaidOut(history, {HistoryText});
    Shot("history");
    PostMessageW(history, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(history); }));

    ExpectClientSize(main_, kMainClientWidth, kClosedHeight);
    ExpectLaidOut(main_, kPermanent);
    SelectDrive(U("Без названия - F:"));
    Shot("idle");

    Press(HelpButton);
    ASSERT_TRUE(WaitScaledHeight(390));
    ExpectLaidOut(main_, {HelpText, HistoryButton});
    Shot("about");

    Press(OptionsButton);
    ASSERT_TRUE(WaitFor([&] { return Control(RemoveOfficeTempCheckBox) != nullptr; }));
    ASSERT_TRUE(WaitScaledHeight(215));
    ExpectLaidOut(main_, {GeneralFrame, AutoUpdateCheckBox, CleaningFrame, RemoveFoundCheckBox,
                          RemoveOfficeTempCheckBox});
    Shot("options");

    // Thousands of hidden root files keep the clean running long enough to look at.
    ASSERT_EQ(wine::RunShell("cd '" + wine::DriveFolder('f') +
                             "' && i=0; while [ $i -lt 4000 ]; do : > .hidden$i; i=$((i+1)); done"),
              0);
    Press(CureButton);
    ASSERT_TRUE(WaitFor(
        [&] { return Control(ProgressImage) != nullptr && ClientHeight(main_) == S(248); }, 60000));
    ExpectLaidOut(main_, {LogView, ProgressLabel, ProgressImage, CureButton});
    Shot("scanning");

    // Stopped: a whole clean of the hidden files takes minutes on a loaded machine.
    Press(CureButton);
    ASSERT_TRUE(WaitFor([&] { return Control(OpenDriveButton) != nullptr; }, 60000));
    ExpectClientSize(main_, kMainClientWidth, 248);
    ExpectLaidOut(main_, {LogView, OpenDriveButton, CureButton});
    Shot("scanned-updated");
    Close();
}

}  // namespace
}  // namespace tarvalis

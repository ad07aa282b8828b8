// The Win32 window system at the display scale of its Wine prefix (TARVALIS_LOGPIXELS, 96 when
// unset), in a process aware of the scale as tarvalis.exe is through its manifest: every
// control where the table puts it times the scale, every caption inside its control in the
// control's own font, the client height in the table's pixels, and a change of scale.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/controls.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_window_system.h"
#include "support/text_print.h"

namespace tarvalis {
namespace {

using test::U;
using win32::Utf16;

int PrefixDpi() {
    const char* asked = std::getenv("TARVALIS_LOGPIXELS");
    return asked != nullptr && *asked != '\0' ? std::atoi(asked) : 96;
}

int S(int value, int dpi) {
    return MulDiv(value, dpi, 96);
}

void BeAwareOfTheScale() {
    using ContextFn = BOOL(WINAPI*)(HANDLE);
    const auto setContext = reinterpret_cast<ContextFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    // Per monitor, version 2; older systems know only the system's scale.
    if (setContext == nullptr || !setContext(reinterpret_cast<HANDLE>(-4))) SetProcessDPIAware();
}

RECT Placed(HWND control) {
    RECT area{};
    GetWindowRect(control, &area);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&area), 2);
    return area;
}

// How wide a control's caption is in the control's own font, and the font's height.
SIZE CaptionExtent(HWND control) {
    wchar_t text[256] = {};
    const int length = GetWindowTextW(control, text, 256);
    HDC dc = GetDC(control);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, length, &extent);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return extent;
}

int FontHeight(HWND control) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof(font),
               &font);
    return font.lfHeight;
}

class WindowSystemScaleTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { BeAwareOfTheScale(); }
    void SetUp() override {
        ASSERT_TRUE(windows_.OpenMainWindow(U("Тарвалис v1.93"), kMainClientWidth, kClosedHeight));
        main_ = windows_.MainHandle();
    }
    HWND Handle(int id) { return windows_.ControlHandle(id); }
    void CreateAll() {
        for (ControlId id : kControls) windows_.CreateControl(ControlSpecOf(id));
        Image strip;
        strip.width = 220;
        strip.height = 19;
        strip.pixels.assign(220 * 19, 0);  // transparent
        for (int x = 0; x < 220; ++x) strip.pixels[9 * 220 + x] = MakePixel(255, 0, 0, 0);
        windows_.SetPicture(ProgressImage, strip);
    }

    // Each control where the table puts it at the scale, its caption inside it.
    void ExpectLaidOut(int dpi) {
        for (ControlId id : kControls) {
            SCOPED_TRACE(testing::Message() << "control " << id << " at " << dpi << " dpi");
            ControlSpec spec = ControlSpecOf(id);
            if (id == ProgressImage) {
                spec.width = 220;
                spec.height = 19;
            }
            HWND control = Handle(id);
            ASSERT_NE(control, nullptr);
            const RECT area = Placed(control);
            EXPECT_NEAR(area.left, S(spec.x, dpi), 1);
            EXPECT_NEAR(area.top, S(spec.y, dpi), 1);
            EXPECT_NEAR(area.right - area.left, S(spec.width, dpi), 1);
            EXPECT_NEAR(area.bottom - area.top, S(spec.height, dpi), 1);
            ExpectCaptionFits(control, spec.kind, dpi);
        }
    }

    static void ExpectCaptionFits(HWND control, ControlKind kind, int dpi) {
        if (kind == ControlKind::RichEdit || kind == ControlKind::ListBox ||
            kind == ControlKind::Picture || GetWindowTextLengthW(control) == 0) {
            return;
        }
        const SIZE text = CaptionExtent(control);
        RECT client{};
        GetClientRect(control, &client);
        // What the face draws besides the text: a button's edges, a check box's box and the
        // gap after it, the inset of a frame's caption.
        int padding = 0;
        if (kind == ControlKind::Button) padding = S(4, dpi);
        if (kind == ControlKind::CheckBox) padding = S(13, dpi) + S(3, dpi);
        if (kind == ControlKind::GroupFrame) padding = S(14, dpi);
        wchar_t caption[256] = {};
        GetWindowTextW(control, caption, 256);
        EXPECT_LE(text.cx + padding, client.right) << test::N(Utf16(caption));
    }

    static constexpr ControlId kControls[] = {
        ShowHddCheckBox, DriveList,           OptionsButton,
        HelpButton,      CureButton,          LogView,
        ProgressLabel,   ProgressImage,       HelpText,
        HistoryButton,   GeneralFrame,        AutoUpdateCheckBox,
        CleaningFrame,   RemoveFoundCheckBox, RemoveOfficeTempCheckBox};

    win32::Win32WindowSystem windows_{GetModuleHandleW(nullptr)};
    HWND main_ = nullptr;
};

TEST_F(WindowSystemScaleTest, EveryControlAndCaptionAtTheDisplayScale) {
    const int dpi = PrefixDpi();
    EXPECT_EQ(windows_.MainDpi(), dpi);
    RECT client{};
    GetClientRect(main_, &client);
    EXPECT_EQ(client.right, S(kMainClientWidth, dpi));
    EXPECT_EQ(client.bottom, S(kClosedHeight, dpi));
    EXPECT_EQ(windows_.ClientHeight(), kClosedHeight);

    CreateAll();
    ExpectLaidOut(dpi);
    // The longer caption of a clean, and the open drive button in the same place.
    windows_.SetControlText(CureButton, U("Остановить!"));
    ExpectCaptionFits(Handle(CureButton), ControlKind::Button, dpi);
    windows_.CreateControl(ControlSpecOf(OpenDriveButton));
    ExpectCaptionFits(Handle(OpenDriveButton), ControlKind::Button, dpi);

    // Every height the core sets reads back as set, and is its scaled height on the screen.
    for (int height = kClosedHeight; height <= 390; ++height) {
        windows_.SetClientHeight(height);
        GetClientRect(main_, &client);
        ASSERT_EQ(client.bottom, S(height, dpi)) << height;
        ASSERT_EQ(windows_.ClientHeight(), height);
    }

    ASSERT_TRUE(windows_.OpenHistoryWindow(U("История изменений"), kHistoryClientWidth,
                                           kHistoryClientHeight));
    GetClientRect(windows_.HistoryHandle(), &client);
    EXPECT_EQ(client.right, S(kHistoryClientWidth, dpi));
    EXPECT_EQ(client.bottom, S(kHistoryClientHeight, dpi));
    windows_.CreateControl(ControlSpecOf(HistoryText));
    const RECT text = Placed(Handle(HistoryText));
    EXPECT_NEAR(text.left, S(10, dpi), 1);
    EXPECT_NEAR(text.right - text.left, S(460, dpi), 1);
    EXPECT_NEAR(text.bottom - text.top, S(280, dpi), 1);
    windows_.CloseHistoryWindow();
}

// Moved to a monitor of another scale: the suggested place, the same table at the new scale,
// fonts made for it, the picture drawn at it, and the core's heights unchanged.
TEST_F(WindowSystemScaleTest, ADpiChangeLaysEverythingOutAgain) {
    const int dpi = PrefixDpi();
    CreateAll();
    windows_.SetClientHeight(248);
    EXPECT_EQ(FontHeight(Handle(ShowHddCheckBox)), -MulDiv(8, dpi, 72));
    for (int next : {dpi * 2, dpi + dpi / 2, dpi}) {
        SCOPED_TRACE(next);
        RECT suggested{40, 30, 40 + S(330, next), 30 + S(300, next)};
        SendMessageW(main_, WM_DPICHANGED, MAKEWPARAM(next, next),
                     reinterpret_cast<LPARAM>(&suggested));
        EXPECT_EQ(windows_.MainDpi(), next);
        RECT frame{};
        GetWindowRect(main_, &frame);
        EXPECT_EQ(frame.left, 40);
        EXPECT_EQ(frame.top, 30);
        RECT client{};
        GetClientRect(main_, &client);
        EXPECT_EQ(client.right, S(kMainClientWidth, next));
        EXPECT_EQ(client.bottom, S(248, next));
        EXPECT_EQ(windows_.ClientHeight(), 248);
        ExpectLaidOut(next);
        EXPECT_EQ(FontHeight(Handle(ShowHddCheckBox)), -MulDiv(8, next, 72));
        EXPECT_EQ(FontHeight(Handle(CureButton)), -MulDiv(16, next, 72));
    }
}

// The strip is drawn with each image pixel covering its block of screen pixels: the black
// line of row 9 at 96 dpi is rows 18 and 19 at twice the scale, and nothing blurs beside it.
TEST_F(WindowSystemScaleTest, ThePictureIsDrawnAtTheScaleWithoutBlur) {
    CreateAll();
    windows_.SetClientHeight(248);
    RECT suggested{0, 0, 800, 700};
    const int dpi = 192;
    SendMessageW(main_, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    // Panels that never show together with the strip overlap it here.
    for (int id : {ProgressLabel, HelpText, HistoryButton}) windows_.FreeControl(id);
    HWND picture = Handle(ProgressImage);
    RedrawWindow(main_, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    HDC dc = GetDC(picture);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    for (int y = 0; y < 38; ++y) {
        const COLORREF expected = y == 18 || y == 19 ? RGB(0, 0, 0) : face;
        for (int x : {0, 1, 100, 439}) {
            ASSERT_EQ(GetPixel(dc, x, y), expected) << x << ", " << y;
        }
    }
    ReleaseDC(picture, dc);
}

}  // namespace
}  // namespace tarvalis

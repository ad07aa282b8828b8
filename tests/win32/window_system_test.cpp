// The Win32 window system with real windows on the virtual display.
#include <gtest/gtest.h>

// clang-format off
#include <ole2.h>
#include <oleacc.h>
// clang-format on

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/controls.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_window_system.h"
#include "resources/resources.h"
#include "support/text_print.h"
#include "win32/wine_drives.h"

namespace tarvalis {
namespace {

using test::U;
using win32::Utf16;

const ControlId kAllMainControls[] = {
    ShowHddCheckBox,    DriveList,     OptionsButton,       HelpButton,
    CureButton,         LogView,       ProgressLabel,       ProgressImage,
    OpenDriveButton,    HelpText,      HistoryButton,       GeneralFrame,
    AutoUpdateCheckBox, CleaningFrame, RemoveFoundCheckBox, RemoveOfficeTempCheckBox};

std::wstring ClassOf(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

std::u16string TextOf(HWND hwnd) {
    wchar_t text[256] = {};
    GetWindowTextW(hwnd, text, 256);
    return Utf16(text);
}

RECT ClientRectOf(HWND control, HWND parent) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The pixels a window shows, read back from its own device context.
std::vector<COLORREF> Pixels(HWND hwnd, int width, int height) {
    std::vector<COLORREF> pixels;
    HDC dc = GetDC(hwnd);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) pixels.push_back(GetPixel(dc, x, y));
    }
    ReleaseDC(hwnd, dc);
    return pixels;
}

// One window system and main window for the suite (opening and closing top-level windows is
// slow under Wine); each test starts from the closed, empty window.
class WindowSystemTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        shared_ = new win32::Win32WindowSystem(GetModuleHandleW(nullptr));
        shared_->OpenMainWindow(U("Тарвалис v1.93"), kMainClientWidth, kClosedHeight);
    }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }
    void SetUp() override {
        main_ = windows_.MainHandle();
        ASSERT_NE(main_, nullptr);
    }
    void TearDown() override {
        windows_.CloseHistoryWindow();
        for (int id = 1; id < 32; ++id) windows_.FreeControl(id);
        windows_.StopTimer(kAnimationTimer);
        windows_.SetMessageHook(nullptr);
        windows_.SetReducedFlickerErase(false);
        windows_.SetClientHeight(kClosedHeight);
        while (windows_.WaitEvent(0).kind != EventKind::None) {
        }
    }
    void Create(ControlId id) { windows_.CreateControl(ControlSpecOf(id)); }
    HWND Handle(int id) { return GetDlgItem(main_, id); }
    // Handles messages for a while and collects the events that came.
    std::vector<Event> Events(int forMs) {
        std::vector<Event> events;
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < static_cast<DWORD>(forMs)) {
            const Event e = windows_.WaitEvent(10);
            if (e.kind != EventKind::None) events.push_back(e);
        }
        return events;
    }

    static win32::Win32WindowSystem* shared_;
    win32::Win32WindowSystem& windows_ = *shared_;
    HWND main_ = nullptr;
};

win32::Win32WindowSystem* WindowSystemTest::shared_ = nullptr;

TEST_F(WindowSystemTest, MainWindowHasItsStylesSizeAndPlace) {
    EXPECT_EQ(TextOf(main_), U("Тарвалис v1.93"));
    const LONG_PTR style = GetWindowLongPtrW(main_, GWL_STYLE);
    const LONG_PTR exStyle = GetWindowLongPtrW(main_, GWL_EXSTYLE);
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_NE(style & WS_SYSMENU, 0);
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    EXPECT_NE(exStyle & WS_EX_TOPMOST, 0);
    EXPECT_TRUE(IsWindowVisible(main_));
    EXPECT_EQ(GetClassLongPtrW(main_, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);

    RECT client;
    GetClientRect(main_, &client);
    EXPECT_EQ(client.right, kMainClientWidth);
    EXPECT_EQ(client.bottom, kClosedHeight);
    EXPECT_EQ(windows_.ClientHeight(), kClosedHeight);

    RECT frame, work;
    GetWindowRect(main_, &frame);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_LE(std::abs((frame.left + frame.right) - (work.left + work.right)), 2);
    EXPECT_LE(std::abs((frame.top + frame.bottom) - (work.top + work.bottom)), 2);
}

TEST_F(WindowSystemTest, EveryControlHasItsIdKindPlaceCaptionAndFont) {
    for (ControlId id : kAllMainControls) Create(id);
    const std::wstring richEdit = ClassOf(Handle(LogView));
    EXPECT_TRUE(_wcsicmp(richEdit.c_str(), L"RICHEDIT50W") == 0 ||
                _wcsicmp(richEdit.c_str(), L"RichEdit20W") == 0)
        << test::N(Utf16(richEdit));
    for (ControlId id : kAllMainControls) {
        const ControlSpec spec = ControlSpecOf(id);
        SCOPED_TRACE(id);
        HWND hwnd = Handle(id);
        ASSERT_NE(hwnd, nullptr);
        EXPECT_EQ(hwnd, windows_.ControlHandle(id));
        EXPECT_TRUE(windows_.ControlExists(id));
        const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
        switch (spec.kind) {
            case ControlKind::CheckBox:
                EXPECT_EQ(ClassOf(hwnd), L"Button");
                EXPECT_EQ(style & BS_TYPEMASK, BS_AUTOCHECKBOX);
                break;
            case ControlKind::Button:
                EXPECT_EQ(ClassOf(hwnd), L"Button");
                EXPECT_EQ(style & BS_TYPEMASK, BS_PUSHBUTTON);
                break;
            case ControlKind::GroupFrame:
                EXPECT_EQ(ClassOf(hwnd), L"Button");
                EXPECT_EQ(style & BS_TYPEMASK, BS_GROUPBOX);
                break;
            case ControlKind::ListBox:
                EXPECT_EQ(ClassOf(hwnd), L"ListBox");
                EXPECT_NE(style & LBS_NOTIFY, 0);
                EXPECT_EQ(style & (LBS_SORT | LBS_MULTIPLESEL | LBS_EXTENDEDSEL), 0);
                EXPECT_NE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
                break;
            case ControlKind::StaticText:
                EXPECT_EQ(ClassOf(hwnd), L"Static");
                break;
            case ControlKind::Picture:
                EXPECT_EQ(ClassOf(hwnd), L"TarvalisPicture");
                break;
            case ControlKind::RichEdit:
                EXPECT_EQ(ClassOf(hwnd), richEdit);
                EXPECT_NE(style & ES_MULTILINE, 0);
                EXPECT_NE(style & ES_READONLY, 0);
                break;
        }
        const RECT r = ClientRectOf(hwnd, main_);
        EXPECT_EQ(r.left, spec.x);
        EXPECT_EQ(r.top, spec.y);
        if (spec.width > 0) {
            EXPECT_EQ(r.right - r.left, spec.width);
            EXPECT_EQ(r.bottom - r.top, spec.height);
        }
        if (spec.kind != ControlKind::RichEdit) {
            EXPECT_EQ(TextOf(hwnd), spec.caption);
        }
        const HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
        if (spec.kind == ControlKind::Picture) continue;  // draws no text
        if (spec.kind == ControlKind::RichEdit) {
            // The editor keeps the font as its default character format.
            LOGFONTW gui{};
            GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(gui), &gui);
            CHARFORMAT2W format{};
            format.cbSize = sizeof(format);
            SendMessageW(hwnd, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
            EXPECT_STREQ(format.szFaceName, gui.lfFaceName);
        } else if (spec.font == FontKind::DefaultGui) {
            // The default GUI font, made for the window's scale (here the system's).
            LOGFONTW gui{}, logFont{};
            GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(gui), &gui);
            ASSERT_NE(GetObjectW(font, sizeof(logFont), &logFont), 0);
            EXPECT_STREQ(logFont.lfFaceName, gui.lfFaceName);
            EXPECT_EQ(logFont.lfHeight, gui.lfHeight);
            EXPECT_EQ(logFont.lfCharSet, gui.lfCharSet);
        } else {
            LOGFONTW logFont{};
            ASSERT_NE(GetObjectW(font, sizeof(logFont), &logFont), 0);
            EXPECT_STREQ(logFont.lfFaceName, L"Calibri");
            EXPECT_EQ(logFont.lfWeight, FW_BOLD);
            HDC screen = GetDC(nullptr);
            EXPECT_EQ(logFont.lfHeight, -MulDiv(16, GetDeviceCaps(screen, LOGPIXELSY), 72));
            ReleaseDC(nullptr, screen);
        }
    }
    // HistoryText is editable, in the history window.
    ASSERT_TRUE(windows_.OpenHistoryWindow(U("История изменений"), kHistoryClientWidth,
                                           kHistoryClientHeight));
    windows_.CreateControl(ControlSpecOf(HistoryText));
    HWND history = windows_.ControlHandle(HistoryText);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(GetParent(history), windows_.HistoryHandle());
    EXPECT_EQ(GetWindowLongPtrW(history, GWL_STYLE) & ES_READONLY, 0);
}

TEST_F(WindowSystemTest, ControlCallsOnExistingAndMissingIds) {
    Create(CureButton);
    HWND first = Handle(CureButton);
    Create(CureButton);  // an id in use is destroyed first
    EXPECT_FALSE(IsWindow(first));
    EXPECT_NE(Handle(CureButton), nullptr);

    windows_.EnableControl(CureButton, false);
    EXPECT_FALSE(IsWindowEnabled(Handle(CureButton)));
    windows_.EnableControl(CureButton, true);
    EXPECT_TRUE(IsWindowEnabled(Handle(CureButton)));
    windows_.SetControlText(CureButton, U("Остановить!"));
    EXPECT_EQ(TextOf(Handle(CureButton)), U("Остановить!"));

    Create(ShowHddCheckBox);
    EXPECT_FALSE(windows_.IsChecked(ShowHddCheckBox));
    windows_.SetChecked(ShowHddCheckBox, true);
    EXPECT_TRUE(windows_.IsChecked(ShowHddCheckBox));
    EXPECT_EQ(SendMessageW(Handle(ShowHddCheckBox), BM_GETCHECK, 0, 0), BST_CHECKED);

    Create(DriveList);
    EXPECT_EQ(windows_.ListSelection(DriveList), -1);
    windows_.ListAppend(DriveList, U("ZETA - F:"));
    windows_.ListAppend(DriveList, U("Без названия - E:"));
    windows_.ListAppend(DriveList, U("ALPHA - G:"));
    EXPECT_EQ(windows_.ListCount(DriveList), 3);
    EXPECT_EQ(windows_.ListItem(DriveList, 1), U("Без названия - E:"));  // kept in order
    windows_.ListRemove(DriveList, 0);
    EXPECT_EQ(windows_.ListItem(DriveList, 0), U("Без названия - E:"));
    EXPECT_EQ(windows_.ListItem(DriveList, 5), u"");
    SendMessageW(Handle(DriveList), LB_SETCURSEL, 1, 0);
    EXPECT_EQ(windows_.ListSelection(DriveList), 1);

    windows_.FreeControl(CureButton);
    EXPECT_FALSE(windows_.ControlExists(CureButton));
    EXPECT_EQ(Handle(CureButton), nullptr);
    // None of these may do anything for an id that no control holds.
    windows_.FreeControl(CureButton);
    windows_.EnableControl(CureButton, true);
    windows_.SetControlText(CureButton, u"x");
    windows_.SetChecked(CureButton, true);
    windows_.AppendText(LogView, u"x");
    EXPECT_FALSE(windows_.IsChecked(CureButton));
    EXPECT_EQ(windows_.ListCount(LogView), 0);
    EXPECT_EQ(windows_.GetText(LogView), u"");
}

TEST_F(WindowSystemTest, ClicksSelectionsCloseAndTimerBecomeEvents) {
    Create(CureButton);
    Create(HelpButton);
    Create(ShowHddCheckBox);
    Create(DriveList);
    windows_.ListAppend(DriveList, u"A - E:");

    SendMessageW(Handle(CureButton), BM_CLICK, 0, 0);
    SendMessageW(Handle(ShowHddCheckBox), BM_CLICK, 0, 0);
    SendMessageW(Handle(DriveList), LB_SETCURSEL, 0, 0);
    SendMessageW(main_, WM_COMMAND, MAKEWPARAM(DriveList, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(Handle(DriveList)));
    windows_.EnableControl(HelpButton, false);
    SendMessageW(Handle(HelpButton), BM_CLICK, 0, 0);  // disabled: no event
    PostMessageW(main_, WM_CLOSE, 0, 0);

    const std::vector<Event> events = Events(200);
    struct Expected {
        EventKind kind;
        int id;
    } expected[] = {{EventKind::Control, CureButton},
                    {EventKind::Control, ShowHddCheckBox},
                    {EventKind::Control, DriveList},
                    {EventKind::Close, 0}};
    ASSERT_EQ(events.size(), std::size(expected));
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].kind, expected[i].kind);
        EXPECT_EQ(events[i].id, expected[i].id);
        EXPECT_EQ(events[i].window, WindowId::Main);
    }
    EXPECT_TRUE(windows_.IsChecked(ShowHddCheckBox));
    EXPECT_TRUE(IsWindow(main_));  // a close request leaves the window

    windows_.StartTimer(kAnimationTimer, 20);
    const std::vector<Event> ticks = Events(300);
    windows_.StopTimer(kAnimationTimer);
    ASSERT_FALSE(ticks.empty());
    for (const Event& e : ticks) {
        EXPECT_EQ(e.kind, EventKind::Timer);
        EXPECT_EQ(e.id, kAnimationTimer);
    }
    EXPECT_TRUE(Events(150).empty());  // stopped: no tick comes any more
    EXPECT_EQ(windows_.WaitEvent(10).kind, EventKind::None);
}

TEST_F(WindowSystemTest, TabMovesTheFocusAndSpacePressesTheFocusedButton) {
    Create(ShowHddCheckBox);
    Create(DriveList);
    Create(OptionsButton);
    SetForegroundWindow(main_);
    SetFocus(Handle(ShowHddCheckBox));
    Events(50);
    ASSERT_EQ(GetFocus(), Handle(ShowHddCheckBox));
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    Events(50);
    EXPECT_EQ(GetFocus(), Handle(DriveList));
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    Events(50);
    ASSERT_EQ(GetFocus(), Handle(OptionsButton));
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_SPACE, 0);
    PostMessageW(GetFocus(), WM_KEYUP, VK_SPACE, static_cast<LPARAM>(0xC0000001u));
    const std::vector<Event> events = Events(100);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EventKind::Control);
    EXPECT_EQ(events[0].id, OptionsButton);
}

// A key as the dialog manager meets it: posted to the control with the focus.
void PostKey(WORD key) {
    HWND focus = GetFocus();
    PostMessageW(focus, WM_KEYDOWN, key, 0);
    PostMessageW(focus, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
}

TEST_F(WindowSystemTest, TabLeavesTheReadOnlyBoxesAndEscapeNeverClosesTheMainWindow) {
    // The window after a clean and with the help open: each box with the control after it.
    struct Case {
        ControlId box, before, after;
    };
    for (const Case& c :
         {Case{LogView, CureButton, OpenDriveButton}, Case{HelpText, CureButton, HistoryButton}}) {
        SCOPED_TRACE(c.box);
        windows_.SetClientHeight(390);
        Create(c.before);
        Create(c.box);
        windows_.AppendText(c.box, u"строка отчёта");
        Create(c.after);
        SetForegroundWindow(main_);
        SetFocus(Handle(c.box));
        Events(50);
        ASSERT_EQ(GetFocus(), Handle(c.box));
        PostKey(VK_TAB);
        Events(50);
        EXPECT_EQ(GetFocus(), Handle(c.after));
        EXPECT_EQ(windows_.GetText(c.box), u"строка отчёта");  // no tab went into it

        // Escape in the box or on a button, and Return in the box: no close request, nothing
        // pressed (Return on a button presses it, as in any dialog).
        for (HWND target : {Handle(c.box), Handle(c.after)}) {
            SetFocus(target);
            PostKey(VK_ESCAPE);
            if (target == Handle(c.box)) PostKey(VK_RETURN);
            EXPECT_TRUE(Events(100).empty());
            EXPECT_TRUE(IsWindowVisible(main_));
        }
        EXPECT_EQ(windows_.GetText(c.box), u"строка отчёта");
        for (int id : {c.before, c.box, c.after}) windows_.FreeControl(id);
    }
}

TEST_F(WindowSystemTest, EscapeClosesTheHistoryWindowFromItsEditableText) {
    ASSERT_TRUE(windows_.OpenHistoryWindow(U("История изменений"), kHistoryClientWidth,
                                           kHistoryClientHeight));
    windows_.CreateControl(ControlSpecOf(HistoryText));
    windows_.AppendText(HistoryText, u"1.93");
    HWND text = GetDlgItem(windows_.HistoryHandle(), HistoryText);
    SetForegroundWindow(windows_.HistoryHandle());
    Events(50);
    // The first control of a window has the focus as soon as it is there.
    ASSERT_EQ(GetFocus(), text);
    // An editable history still takes Tab as text.
    PostKey(VK_TAB);
    Events(50);
    EXPECT_EQ(GetFocus(), text);
    PostKey(VK_ESCAPE);
    const std::vector<Event> events = Events(100);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EventKind::Close);
    EXPECT_EQ(events[0].window, WindowId::History);
}

TEST_F(WindowSystemTest, TheFirstControlTakesTheFocusAndGetsItBackOnActivation) {
    SetForegroundWindow(main_);
    SetFocus(main_);
    Events(50);
    Create(ShowHddCheckBox);
    Create(DriveList);
    Create(OptionsButton);
    EXPECT_EQ(GetFocus(), Handle(ShowHddCheckBox));

    // Another window active for a while, then this one again: the focus comes back where it was.
    SetFocus(Handle(OptionsButton));
    ASSERT_TRUE(windows_.OpenHistoryWindow(U("История изменений"), kHistoryClientWidth,
                                           kHistoryClientHeight));
    Events(50);
    windows_.CloseHistoryWindow();
    SetForegroundWindow(main_);
    Events(100);
    EXPECT_EQ(GetFocus(), Handle(OptionsButton));

    // A focused control that is disabled or freed hands the focus on, not to nothing.
    windows_.EnableControl(OptionsButton, false);
    EXPECT_EQ(GetFocus(), Handle(ShowHddCheckBox));
    SetFocus(Handle(DriveList));
    windows_.FreeControl(DriveList);
    EXPECT_EQ(GetFocus(), Handle(ShowHddCheckBox));
}

TEST_F(WindowSystemTest, TheHookSeesTheMessagesOfBothWindows) {
    std::vector<WindowMessage> seen;
    windows_.SetMessageHook([&](const WindowMessage& m) {
        if (m.message == WM_DEVICECHANGE) seen.push_back(m);
    });
    SendMessageW(main_, WM_DEVICECHANGE, 0x8000, 0);
    ASSERT_TRUE(windows_.OpenHistoryWindow(U("История изменений"), kHistoryClientWidth,
                                           kHistoryClientHeight));
    SendMessageW(windows_.HistoryHandle(), WM_DEVICECHANGE, 0x8004, 7);
    Events(50);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].window, WindowId::Main);
    EXPECT_EQ(seen[0].wParam, 0x8000u);
    EXPECT_EQ(seen[1].window, WindowId::History);
    EXPECT_EQ(seen[1].wParam, 0x8004u);
    EXPECT_EQ(seen[1].lParam, 7);
}

TEST_F(WindowSystemTest, HistoryWindowTakesNewControlsUntilItCloses) {
    ASSERT_TRUE(windows_.OpenHistoryWindow(U("История изменений"), kHistoryClientWidth,
                                           kHistoryClientHeight));
    HWND history = windows_.HistoryHandle();
    EXPECT_EQ(TextOf(history), U("История изменений"));
    RECT client;
    GetClientRect(history, &client);
    EXPECT_EQ(client.right, kHistoryClientWidth);
    EXPECT_EQ(client.bottom, kHistoryClientHeight);
    EXPECT_NE(GetWindowLongPtrW(history, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    windows_.CreateControl(ControlSpecOf(HistoryText));
    EXPECT_EQ(GetParent(windows_.ControlHandle(HistoryText)), history);

    PostMessageW(history, WM_CLOSE, 0, 0);
    const Event close = windows_.WaitEvent(200);
    EXPECT_EQ(close.kind, EventKind::Close);
    EXPECT_EQ(close.window, WindowId::History);

    Create(CureButton);  // still the history window's turn
    EXPECT_EQ(GetParent(windows_.ControlHandle(CureButton)), history);
    SendMessageW(windows_.ControlHandle(CureButton), BM_CLICK, 0, 0);
    windows_.CloseHistoryWindow();
    EXPECT_FALSE(IsWindow(history));
    EXPECT_FALSE(windows_.ControlExists(HistoryText));
    EXPECT_FALSE(windows_.ControlExists(CureButton));
    EXPECT_EQ(windows_.WaitEvent(20).kind, EventKind::None);  // the click went with it
    Create(HelpButton);
    EXPECT_EQ(GetParent(windows_.ControlHandle(HelpButton)), main_);
}

TEST_F(WindowSystemTest, RichTextDecodesTheDocumentsCyrillic) {
    Create(HelpText);
    windows_.SetRichText(HelpText, HelpDocument());
    const std::u16string help = windows_.GetText(HelpText);
    for (const char* line :
         {"Это программа для быстрой очистки флешек",
          " от некоторых вирусов и разнообразного мусора.", "кнопку \"Вылечить!\". Вот и всё.",
          "Разработка, дизайн:", "Лето 2012 г."}) {
        EXPECT_NE(help.find(U(line)), std::u16string::npos) << line;
    }
    EXPECT_EQ(help.find(u"{\\rtf"), std::u16string::npos);

    ASSERT_TRUE(windows_.OpenHistoryWindow(U("История изменений"), kHistoryClientWidth,
                                           kHistoryClientHeight));
    windows_.CreateControl(ControlSpecOf(HistoryText));
    windows_.SetRichText(HistoryText, HistoryDocument());
    const std::u16string history = windows_.GetText(HistoryText);
    EXPECT_NE(history.find(U("Что нового в версии 1.93")), std::u16string::npos);
    EXPECT_NE(history.find(U("16.06.2012")), std::u16string::npos);
    EXPECT_NE(history.find(U("Что нового в версии 1.00")), std::u16string::npos);
}

TEST_F(WindowSystemTest, PlainTextAppendsToTheReadOnlyEditor) {
    Create(LogView);
    windows_.AppendText(LogView, U("Лечение носителя запущено в 09:05:07"));
    windows_.AppendText(LogView, U("\n\n>>> 0 папок восстановлено."));
    EXPECT_EQ(windows_.GetText(LogView),
              U("Лечение носителя запущено в 09:05:07\n\n>>> 0 папок восстановлено."));
    windows_.ClearText(LogView);
    EXPECT_EQ(windows_.GetText(LogView), u"");
    windows_.AppendText(LogView, u"x");
    EXPECT_EQ(windows_.GetText(LogView), u"x");
}

// The name a screen reader reads for a control's client object or one of its items: asked
// of the window, or of the standard object that oleacc makes without asking it.
std::u16string AccessibleNameOf(HWND hwnd, LONG child = CHILDID_SELF, bool standard = false) {
    IAccessible* object = nullptr;
    const HRESULT made = standard
                             ? CreateStdAccessibleObject(hwnd, OBJID_CLIENT, __uuidof(IAccessible),
                                                         reinterpret_cast<void**>(&object))
                             : AccessibleObjectFromWindow(hwnd, OBJID_CLIENT, __uuidof(IAccessible),
                                                          reinterpret_cast<void**>(&object));
    if (FAILED(made) || !object) return u"(no object)";
    VARIANT id;
    VariantInit(&id);
    id.vt = VT_I4;
    id.lVal = child;
    BSTR name = nullptr;
    const HRESULT hr = object->get_accName(id, &name);
    object->Release();
    if (FAILED(hr)) return u"(failed)";
    std::u16string text = name ? Utf16(name) : u"";
    SysFreeString(name);
    return text;
}

TEST_F(WindowSystemTest, TheListTheReportAndThePictureHaveNamesTheirTextsStay) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    for (ControlId id : {DriveList, CureButton, LogView, ProgressImage, HelpText}) Create(id);
    windows_.ListAppend(DriveList, U("FLASH - E:"));
    windows_.AppendText(LogView, U("Лечение носителя запущено в 09:05:07"));
    windows_.SetPicture(ProgressImage, Image{2, 2, std::vector<std::uint32_t>(4, 0xFF00FF00)});

    struct Case {
        ControlId id;
        const char16_t* name;
    };
    for (const Case& c : {Case{DriveList, u"Носители"}, Case{LogView, u"Отчёт"},
                          Case{ProgressImage, u"Идёт очистка"}, Case{HelpText, u"Справка"},
                          // Named by its caption, as before.
                          Case{CureButton, u"Вылечить!"}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(AccessibleNameOf(Handle(c.id)), c.name);
    }
    // What they show is unchanged: the report's text, the list's entries by their own names.
    EXPECT_EQ(windows_.GetText(LogView), U("Лечение носителя запущено в 09:05:07"));
    EXPECT_EQ(TextOf(Handle(DriveList)), u"");
    // An entry is named as the standard object names it (Wine's names no list box entries).
    EXPECT_EQ(AccessibleNameOf(Handle(DriveList), 1), AccessibleNameOf(Handle(DriveList), 1, true));

    // A control made anew is named again, and the report keeps its name through a rewrite.
    windows_.FreeControl(DriveList);
    Create(DriveList);
    EXPECT_EQ(AccessibleNameOf(Handle(DriveList)), u"Носители");
    windows_.ClearText(LogView);
    windows_.AppendText(LogView, u"x");
    EXPECT_EQ(AccessibleNameOf(Handle(LogView)), u"Отчёт");
    CoUninitialize();
}

TEST_F(WindowSystemTest, OtherThreadsCallsAreCarriedOutByTheUiThread) {
    Create(LogView);
    Create(DriveList);
    Create(ProgressImage);
    windows_.ListAppend(DriveList, u"STICK - E:");
    SendMessageW(Handle(DriveList), LB_SETCURSEL, 0, 0);
    std::atomic<bool> done{false};
    std::u16string item;
    int selection = -2;
    DWORD workerThread = 0;
    std::thread worker([&] {
        workerThread = GetCurrentThreadId();
        item = windows_.ListItem(DriveList, windows_.ListSelection(DriveList));
        selection = windows_.ListSelection(DriveList);
        for (int i = 0; i < 50; ++i) {
            windows_.ClearText(LogView);
            windows_.AppendText(LogView, u"line " + FormatDecimal(i));
            windows_.Repaint();
        }
        Image image{2, 1, {0xFF0000FFu, 0x00000000u}};
        windows_.SetPicture(ProgressImage, image);
        done = true;
    });
    // Half of the time in the event wait, half in the pump.
    for (int i = 0; i < 5 && !done; ++i) windows_.WaitEvent(10);
    windows_.PumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_NE(workerThread, GetCurrentThreadId());
    EXPECT_EQ(item, u"STICK - E:");
    EXPECT_EQ(selection, 0);
    EXPECT_EQ(windows_.GetText(LogView), u"line 49");
    RECT r;
    GetClientRect(Handle(ProgressImage), &r);
    EXPECT_EQ(r.right, 2);
    EXPECT_EQ(r.bottom, 1);
}

TEST_F(WindowSystemTest, PictureBlendsItsAlphaOverTheDialogFace) {
    windows_.SetClientHeight(248);
    Create(ProgressImage);
    // Three columns: transparent white, opaque red, half-transparent blue.
    Image image;
    image.width = 30;
    image.height = 4;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            image.pixels.push_back(x < 10   ? MakePixel(0, 255, 255, 255)
                                   : x < 20 ? MakePixel(255, 255, 0, 0)
                                            : MakePixel(128, 0, 0, 255));
        }
    }
    windows_.SetPicture(ProgressImage, image);
    HWND picture = Handle(ProgressImage);
    RECT r;
    GetClientRect(picture, &r);
    EXPECT_EQ(r.right, 30);
    EXPECT_EQ(r.bottom, 4);
    UpdateWindow(main_);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const std::vector<COLORREF> pixels = Pixels(picture, 30, 4);
    auto within2 = [](int a, int b) { return std::abs(a - b) <= 2; };
    for (int y = 0; y < 4; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(pixels[y * 30 + 2], face);  // not black: the face shows through
        EXPECT_EQ(pixels[y * 30 + 15], RGB(255, 0, 0));
        const COLORREF half = pixels[y * 30 + 25];
        EXPECT_TRUE(within2(GetRValue(half), GetRValue(face) * 127 / 255));
        EXPECT_TRUE(within2(GetBValue(half), 128 + GetBValue(face) * 127 / 255));
    }
}

TEST_F(WindowSystemTest, ClientHeightChangesKeepPlaceAndWidth) {
    RECT before;
    GetWindowRect(main_, &before);
    for (int height : {248, 390, 215, 100}) {
        SCOPED_TRACE(height);
        windows_.SetClientHeight(height);
        windows_.Repaint();
        EXPECT_EQ(windows_.ClientHeight(), height);
        RECT client, after;
        GetClientRect(main_, &client);
        GetWindowRect(main_, &after);
        EXPECT_EQ(client.right, kMainClientWidth);
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.top, before.top);
    }
}

TEST_F(WindowSystemTest, AGrowingWindowMovesUpToStayInsideTheWorkArea) {
    RECT start;
    GetWindowRect(main_, &start);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(main_, MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT work = monitor.rcWork;
    std::printf("work area %ld,%ld-%ld,%ld of a %dx%d screen\n", work.left, work.top, work.right,
                work.bottom, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    auto frame = [&] {
        RECT r;
        GetWindowRect(main_, &r);
        return r;
    };
    // Low on the screen, as a user may have dragged it: the help panel's height would reach
    // below the work area, so the window goes up by just the overflow.
    const LONG closedHeight = start.bottom - start.top;
    SetWindowPos(main_, nullptr, start.left, work.bottom - closedHeight - 20, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (int height = kClosedHeight; height <= 390; height += 10) windows_.SetClientHeight(height);
    RECT grown = frame();
    EXPECT_EQ(grown.bottom, work.bottom);
    EXPECT_EQ(grown.left, start.left);
    EXPECT_EQ(windows_.ClientHeight(), 390);
    // Shrinking again keeps the place.
    windows_.SetClientHeight(kClosedHeight);
    EXPECT_EQ(frame().top, grown.top);

    // Taller than the work area: the top stops at the work area's top. (The system lets no
    // window grow much beyond the screen, so only a little taller.)
    RECT client;
    GetClientRect(main_, &client);
    const LONG frameOnly = (frame().bottom - frame().top) - client.bottom;
    const int tooTall = win32::Win32WindowSystem::Unscale(work.bottom - work.top - frameOnly + 8,
                                                          windows_.MainDpi());
    windows_.SetClientHeight(tooTall);
    EXPECT_EQ(frame().top, work.top);
    EXPECT_EQ(windows_.ClientHeight(), tooTall);

    // A window that fits stays where it is.
    windows_.SetClientHeight(kClosedHeight);
    SetWindowPos(main_, nullptr, start.left, start.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    windows_.SetClientHeight(215);
    EXPECT_EQ(frame().top, start.top);
}

TEST_F(WindowSystemTest, ReducedFlickerEraseLeavesControlsButNotCheckBoxesOrFrames) {
    windows_.SetClientHeight(215);
    Create(CureButton);
    Create(ShowHddCheckBox);
    Create(GeneralFrame);
    struct Case {
        bool reduced;
        COLORREF underButton;
    } cases[] = {{true, RGB(255, 0, 255)}, {false, GetSysColor(COLOR_BTNFACE)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reduced);
        windows_.SetReducedFlickerErase(c.reduced);
        HDC screen = GetDC(main_);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, kMainClientWidth, 215);
        HGDIOBJ old = SelectObject(memory, bitmap);
        RECT all{0, 0, kMainClientWidth, 215};
        HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
        FillRect(memory, &all, magenta);
        DeleteObject(magenta);
        SendMessageW(main_, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0);
        EXPECT_EQ(GetPixel(memory, 200, 50), c.underButton);  // CureButton at 160,30 140x60
        EXPECT_EQ(GetPixel(memory, 50, 15), GetSysColor(COLOR_BTNFACE));    // check box
        EXPECT_EQ(GetPixel(memory, 150, 120), GetSysColor(COLOR_BTNFACE));  // group frame
        EXPECT_EQ(GetPixel(memory, 5, 95), GetSysColor(COLOR_BTNFACE));     // nothing there
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(main_, screen);
    }
}

}  // namespace
}  // namespace tarvalis

#include "platform/win32/win32_window_system.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/accessible_name.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_display_scale.h"
#include "platform/win32/win32_picture.h"

namespace tarvalis::win32 {

namespace {

constexpr wchar_t kMainClass[] = L"TarvalisMainWindow";
constexpr wchar_t kHistoryClass[] = L"TarvalisHistoryWindow";
constexpr wchar_t kCallerClass[] = L"TarvalisUiCaller";
constexpr wchar_t kPictureClass[] = L"TarvalisPicture";

// Carries a callable from another thread to the UI thread.
constexpr UINT kCallMessage = WM_APP + 1;

constexpr DWORD kTopLevelStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kTopLevelExStyle = WS_EX_TOPMOST | WS_EX_CONTROLPARENT;

// The one window system of the process, for the window procedures.
Win32WindowSystem* g_windows = nullptr;

// The rich-text class's own procedure, under the one that keeps the dialog keys for the window.
WNDPROC g_richEditProc = nullptr;

// A multi-line editor asks the dialog manager for every key, so Tab would never leave it and
// Escape would make it close the window. A read-only one gives up Tab, Return and Escape (the
// caret keys still scroll it); an editable one gives up Escape only.
LRESULT CALLBACK DialogKeysEditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CallWindowProcW(g_richEditProc, hwnd, message, wParam, lParam);
    if (message != WM_GETDLGCODE) return result;
    const auto* key = reinterpret_cast<const MSG*>(lParam);
    const bool readOnly = (GetWindowLongPtrW(hwnd, GWL_STYLE) & ES_READONLY) != 0;
    const bool escape = key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_ESCAPE;
    LRESULT code = result;
    if (readOnly || escape) code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTMESSAGE);
    if (readOnly) code &= ~static_cast<LRESULT>(DLGC_WANTTAB);
    return code;
}

// The first control that Tab reaches in a window, or none.
HWND FirstTabStop(HWND window) {
    HWND first = GetNextDlgTabItem(window, nullptr, FALSE);
    return first != nullptr && IsChild(window, first) ? first : nullptr;
}

// Moves a window up so that its bottom stays inside its monitor's work area, never above the
// area's top; a window that fits, or sits above the area already, stays where it is.
void KeepInWorkArea(HWND hwnd) {
    RECT frame{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetWindowRect(hwnd, &frame) ||
        !GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
        return;
    }
    const RECT& work = monitor.rcWork;
    if (frame.bottom <= work.bottom) return;
    const LONG top = std::max(work.top, frame.top - (frame.bottom - work.bottom));
    if (top >= frame.top) return;
    SetWindowPos(hwnd, nullptr, frame.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

struct RtfSource {
    std::string_view data;
    std::size_t position = 0;
};

DWORD CALLBACK ReadRtf(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* given) {
    auto* source = reinterpret_cast<RtfSource*>(cookie);
    const std::size_t left = source->data.size() - source->position;
    const std::size_t count = std::min(left, static_cast<std::size_t>(std::max<LONG>(wanted, 0)));
    std::copy_n(source->data.data() + source->position, count, buffer);
    source->position += count;
    *given = static_cast<LONG>(count);
    return 0;
}

// Line breaks as an edit control wants them.
std::wstring WithCrLf(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c == u'\n') out += L'\r';
        out += static_cast<wchar_t>(c);
    }
    return out;
}

// Whatever a control gives as a line break ("\r\n" or a lone "\r") becomes "\n".
std::u16string WithLf(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else {
            out += static_cast<char16_t>(text[i]);
        }
    }
    return out;
}

std::wstring WindowText(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    if (length <= 0) return {};
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
    const int got = GetWindowTextW(hwnd, buffer.data(), length + 1);
    return std::wstring(buffer.data(), static_cast<std::size_t>(std::max(got, 0)));
}

void RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, HBRUSH background) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    RegisterClassExW(&wc);
}

}  // namespace

Win32WindowSystem::Win32WindowSystem(HINSTANCE instance)
    : instance_(instance), uiThread_(GetCurrentThreadId()) {
    g_windows = this;
    const HBRUSH face = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    RegisterWindowClass(instance_, kMainClass, MainProc, face);
    RegisterWindowClass(instance_, kHistoryClass, HistoryProc, face);
    RegisterWindowClass(instance_, kCallerClass, CallerProc, nullptr);
    RegisterWindowClass(instance_, kPictureClass, PictureProc, nullptr);
    caller_ = CreateWindowExW(0, kCallerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_,
                              nullptr);
}

Win32WindowSystem::~Win32WindowSystem() {
    while (!controls_.empty()) Destroy(controls_.begin());
    if (history_ != nullptr) DestroyWindow(history_);
    if (main_ != nullptr) DestroyWindow(main_);
    if (caller_ != nullptr) DestroyWindow(caller_);
    UnregisterClassW(kMainClass, instance_);
    UnregisterClassW(kHistoryClass, instance_);
    UnregisterClassW(kCallerClass, instance_);
    UnregisterClassW(kPictureClass, instance_);
    if (richEditModule_ != nullptr) FreeLibrary(richEditModule_);
    g_richEditProc = nullptr;  // the library may come back at another address
    if (g_windows == this) g_windows = nullptr;
}

// ---- threads

void Win32WindowSystem::OnUiThread(const std::function<void()>& f) {
    if (GetCurrentThreadId() == uiThread_ || caller_ == nullptr) {
        f();
        return;
    }
    SendMessageW(caller_, kCallMessage, 0, reinterpret_cast<LPARAM>(&f));
}

LRESULT CALLBACK Win32WindowSystem::CallerProc(HWND hwnd, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    if (message == kCallMessage) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool Win32WindowSystem::HandleOneMessage(UINT filter) {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | filter)) return false;
    // Tab, Shift+Tab and Space on a focused button, as in a dialog.
    HWND root = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root != nullptr && (root == main_ || root == history_) && IsDialogMessageW(root, &msg)) {
        return true;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

bool Win32WindowSystem::StillLive(const Event& event) {
    if (event.kind != EventKind::Control) return true;
    const Control* control = Find(event.id);
    if (control == nullptr || !IsWindowEnabled(control->hwnd)) return false;
    HWND root = GetAncestor(control->hwnd, GA_ROOT);
    return root != nullptr && IsWindowEnabled(root);
}

bool Win32WindowSystem::WaitForMessages(DWORD timeoutMs, DWORD wakeMask) {
    // Sent messages (other threads' control calls) also end the wait and are handled by the
    // next PeekMessage.
    const DWORD result =
        MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs, wakeMask, MWMO_INPUTAVAILABLE);
    return result == WAIT_OBJECT_0;
}

Event Win32WindowSystem::WaitEvent(int timeoutMs) {
    const DWORD timeout = static_cast<DWORD>(std::max(timeoutMs, 0));
    const DWORD start = GetTickCount();
    for (;;) {
        while (!events_.empty()) {
            const Event event = events_.front();
            events_.pop_front();
            if (StillLive(event)) return event;
        }
        // One queued message per step, and back to the caller as soon as one made an event:
        // a click still queued behind it reaches its button only after the caller has acted
        // on this one, so it meets the button as that left it (freed, disabled, or moved).
        if (HandleOneMessage(0)) continue;
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeout) return Event{};
        WaitForMessages(timeout - elapsed, QS_ALLINPUT);
    }
}

void Win32WindowSystem::PumpUntil(const std::function<bool()>& done) {
    // Other threads' calls, posted messages, timers and paint only: the user's input stays
    // queued for the event loop, which takes it in order once this wait is over.
    constexpr UINT kNoInput = PM_QS_SENDMESSAGE | PM_QS_POSTMESSAGE | PM_QS_PAINT;
    constexpr DWORD kNoInputWake = QS_SENDMESSAGE | QS_POSTMESSAGE | QS_TIMER | QS_PAINT;
    // The condition is another thread's flag that no message announces, so it is looked at
    // again at least every few milliseconds.
    for (;;) {
        while (HandleOneMessage(kNoInput)) {
        }
        if (done()) return;
        WaitForMessages(5, kNoInputWake);
    }
}

void Win32WindowSystem::Pause(int ms) {
    Sleep(static_cast<DWORD>(std::max(ms, 0)));
}

void Win32WindowSystem::SetMessageHook(std::function<void(const WindowMessage&)> hook) {
    hook_ = std::move(hook);
}

// ---- top-level windows

LRESULT CALLBACK Win32WindowSystem::MainProc(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    if (g_windows == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    return g_windows->HandleTopLevel(WindowId::Main, hwnd, message, wParam, lParam);
}

LRESULT CALLBACK Win32WindowSystem::HistoryProc(HWND hwnd, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
    if (g_windows == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    return g_windows->HandleTopLevel(WindowId::History, hwnd, message, wParam, lParam);
}

LRESULT Win32WindowSystem::HandleTopLevel(WindowId window, HWND hwnd, UINT message, WPARAM wParam,
                                          LPARAM lParam) {
    if (hook_) {
        hook_(WindowMessage{window, message, static_cast<std::uintptr_t>(wParam),
                            static_cast<std::intptr_t>(lParam)});
    }
    switch (message) {
        case WM_COMMAND: {
            if (lParam == 0) {
                // The dialog manager's Escape: it closes the history, as its close box does;
                // MainWindow has no cancel button, so there it does nothing.
                if (LOWORD(wParam) == IDCANCEL && window == WindowId::History)
                    events_.push_back(Event{EventKind::Close, 0, window});
                break;
            }
            const int id = LOWORD(wParam);
            const UINT code = HIWORD(wParam);
            const Control* control = Find(id);
            if (control == nullptr || control->hwnd != reinterpret_cast<HWND>(lParam)) break;
            // A disabled control raises no event, whoever sent the click; nor does one of a
            // window that a modal window has disabled.
            if (!StillLive(Event{EventKind::Control, id, window})) return 0;
            const bool clicked = code == BN_CLICKED && (control->kind == ControlKind::Button ||
                                                        control->kind == ControlKind::CheckBox);
            const bool selected = code == LBN_SELCHANGE && control->kind == ControlKind::ListBox;
            if (clicked || selected) events_.push_back(Event{EventKind::Control, id, window});
            return 0;
        }
        case WM_ACTIVATE:
            return OnActivate(window, hwnd, wParam, lParam);
        case WM_CLOSE:
            // The program decides what a close request does; the window stays.
            events_.push_back(Event{EventKind::Close, 0, window});
            return 0;
        case WM_TIMER:
            events_.push_back(Event{EventKind::Timer, static_cast<int>(wParam), window});
            return 0;
        case WM_DPICHANGED:
            // Moved to a monitor of another scale: the suggested place, everything laid out
            // and lettered anew.
            OnDpiChanged(window, hwnd, HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_ERASEBKGND:
            if (window == WindowId::Main && reducedFlicker_) {
                EraseWithoutControls(hwnd, reinterpret_cast<HDC>(wParam));
                return 1;
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT Win32WindowSystem::OnActivate(WindowId window, HWND hwnd, WPARAM wParam, LPARAM lParam) {
    HWND& saved = window == WindowId::History ? historyFocus_ : mainFocus_;
    if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        saved = focus != nullptr && IsChild(hwnd, focus) ? focus : nullptr;
        return DefWindowProcW(hwnd, WM_ACTIVATE, wParam, lParam);
    }
    // The default handling gives the focus to the window itself, where no key does anything: it
    // goes back to the control that had it, or to the first one.
    const LRESULT result = DefWindowProcW(hwnd, WM_ACTIVATE, wParam, lParam);
    if (HIWORD(wParam) != 0) return result;  // minimised
    HWND focus = saved != nullptr && IsWindow(saved) && IsChild(hwnd, saved) &&
                         IsWindowEnabled(saved) && IsWindowVisible(saved)
                     ? saved
                     : FirstTabStop(hwnd);
    if (focus != nullptr) SetFocus(focus);
    return result;
}

void Win32WindowSystem::FocusAwayFrom(HWND control) {
    if (control == nullptr || GetFocus() != control) return;
    HWND parent = GetParent(control);
    HWND next = parent != nullptr ? GetNextDlgTabItem(parent, control, FALSE) : nullptr;
    SetFocus(next != nullptr && next != control ? next : parent);
}

void Win32WindowSystem::EraseWithoutControls(HWND hwnd, HDC dc) {
    RECT client;
    GetClientRect(hwnd, &client);
    const int saved = SaveDC(dc);
    for (const auto& [id, control] : controls_) {
        if (control.window != WindowId::Main || !IsWindowVisible(control.hwnd)) continue;
        // Check boxes and group frames draw no background of their own.
        if (control.kind == ControlKind::CheckBox || control.kind == ControlKind::GroupFrame) {
            continue;
        }
        RECT area;
        GetWindowRect(control.hwnd, &area);
        MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&area), 2);
        ExcludeClipRect(dc, area.left, area.top, area.right, area.bottom);
    }
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    RestoreDC(dc, saved);
}

int Win32WindowSystem::Scale(int value, int dpi) {
    return MulDiv(value, dpi, 96);
}

int Win32WindowSystem::Unscale(int value, int dpi) {
    return MulDiv(value, 96, dpi);
}

HWND Win32WindowSystem::OpenTopLevel(const wchar_t* windowClass, std::u16string_view title,
                                     int clientWidth, int clientHeight, HWND owner) {
    // Made hidden at the table's size first: only a window has a scale, the monitor it opens on.
    const std::wstring caption = Wide(title);
    HWND hwnd = CreateWindowExW(kTopLevelExStyle, windowClass, caption.c_str(), kTopLevelStyle, 0,
                                0, clientWidth, clientHeight, owner, nullptr, instance_, nullptr);
    if (hwnd == nullptr) return nullptr;
    const int dpi = WindowDpi(hwnd);
    RECT frame{0, 0, Scale(clientWidth, dpi), Scale(clientHeight, dpi)};
    AdjustForDpi(frame, kTopLevelStyle, kTopLevelExStyle, dpi);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int x = work.left + ((work.right - work.left) - width) / 2;
    const int y = work.top + ((work.bottom - work.top) - height) / 2;
    SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd, SW_SHOW);
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    UpdateWindow(hwnd);
    return hwnd;
}

bool Win32WindowSystem::OpenMainWindow(std::u16string_view title, int clientWidth,
                                       int clientHeight) {
    if (main_ != nullptr) return false;
    main_ = OpenTopLevel(kMainClass, title, clientWidth, clientHeight, nullptr);
    if (main_ != nullptr) mainDpi_ = WindowDpi(main_);
    current_ = WindowId::Main;
    return main_ != nullptr;
}

bool Win32WindowSystem::OpenHistoryWindow(std::u16string_view title, int clientWidth,
                                          int clientHeight) {
    if (history_ != nullptr) return false;
    history_ = OpenTopLevel(kHistoryClass, title, clientWidth, clientHeight, main_);
    if (history_ == nullptr) return false;
    historyDpi_ = WindowDpi(history_);
    // Modal, as a dialog box is: MainWindow takes no input until the history closes.
    if (main_ != nullptr) EnableWindow(main_, FALSE);
    current_ = WindowId::History;
    return true;
}

void Win32WindowSystem::CloseHistoryWindow() {
    for (auto it = controls_.begin(); it != controls_.end();) {
        auto next = std::next(it);
        if (it->second.window == WindowId::History) Destroy(it);
        it = next;
    }
    // Enabled again before the history goes, so that activation returns to MainWindow.
    if (main_ != nullptr) EnableWindow(main_, TRUE);
    if (history_ != nullptr) DestroyWindow(history_);
    history_ = nullptr;
    current_ = WindowId::Main;
    // What was clicked while the modal window was up counts for nothing afterwards either.
    events_.clear();
}

void Win32WindowSystem::SetReducedFlickerErase(bool on) {
    reducedFlicker_ = on;
}

// ---- controls

Win32WindowSystem::Control* Win32WindowSystem::Find(int id) {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

HWND Win32WindowSystem::ControlHandle(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second.hwnd;
}

void Win32WindowSystem::Destroy(std::map<int, Control>::iterator it) {
    // A focused control that goes would leave the keyboard with nothing to act on.
    FocusAwayFrom(it->second.hwnd);
    if (it->second.hwnd != nullptr) DestroyWindow(it->second.hwnd);
    if (it->second.picture != nullptr) DeleteObject(it->second.picture);
    controls_.erase(it);
}

const wchar_t* Win32WindowSystem::RichEditClass() {
    if (!richEditTried_) {
        richEditTried_ = true;
        if ((richEditModule_ = LoadSystemLibrary(L"msftedit.dll")) != nullptr) {
            richEditClass_ = MSFTEDIT_CLASS;
        } else if ((richEditModule_ = LoadSystemLibrary(L"riched20.dll")) != nullptr) {
            richEditClass_ = RICHEDIT_CLASSW;
        }
    }
    return richEditClass_;
}

void Win32WindowSystem::CreateControl(const ControlSpec& spec) {
    OnUiThread([&] {
        if (auto it = controls_.find(spec.id); it != controls_.end()) Destroy(it);
        HWND parent = current_ == WindowId::History ? history_ : main_;
        if (parent == nullptr) return;

        const wchar_t* windowClass = L"STATIC";
        DWORD style = WS_CHILD | WS_VISIBLE;
        DWORD exStyle = 0;
        switch (spec.kind) {
            case ControlKind::CheckBox:
                windowClass = L"BUTTON";
                style |= WS_TABSTOP | BS_AUTOCHECKBOX;
                break;
            case ControlKind::ListBox:
                windowClass = L"LISTBOX";
                style |= WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_HASSTRINGS |
                         LBS_NOINTEGRALHEIGHT;
                exStyle |= WS_EX_CLIENTEDGE;
                break;
            case ControlKind::Button:
                windowClass = L"BUTTON";
                style |= WS_TABSTOP | BS_PUSHBUTTON;
                break;
            case ControlKind::GroupFrame:
                windowClass = L"BUTTON";
                style |= BS_GROUPBOX;
                break;
            case ControlKind::StaticText:
                windowClass = L"STATIC";
                style |= SS_LEFT;
                break;
            case ControlKind::Picture:
                windowClass = kPictureClass;
                break;
            case ControlKind::RichEdit:
                windowClass = RichEditClass();
                if (windowClass == nullptr) return;
                style |= WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL;
                if (spec.readOnly) style |= ES_READONLY;
                exStyle |= WS_EX_CLIENTEDGE;
                break;
        }
        const std::wstring caption = Wide(spec.caption);
        const int dpi = DpiOf(current_);
        HWND hwnd = CreateWindowExW(
            exStyle, windowClass, caption.c_str(), style, Scale(spec.x, dpi), Scale(spec.y, dpi),
            Scale(spec.width, dpi), Scale(spec.height, dpi), parent,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)), instance_, nullptr);
        if (hwnd == nullptr) return;
        if (HFONT font = fonts_.For(spec.font, dpi)) {
            SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
        if (spec.kind == ControlKind::RichEdit) {
            SendMessageW(hwnd, EM_EXLIMITTEXT, 0, 0x7FFFFFFE);
            const auto base = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
            if (g_richEditProc == nullptr) g_richEditProc = base;
            if (base == g_richEditProc) {
                SetWindowLongPtrW(hwnd, GWLP_WNDPROC,
                                  reinterpret_cast<LONG_PTR>(&DialogKeysEditProc));
            }
        }
        if (!spec.accessibleName.empty()) SetAccessibleName(hwnd, Wide(spec.accessibleName));
        // The first control that takes the keyboard gets it, while the window itself has it.
        if ((style & WS_TABSTOP) != 0 && GetFocus() == parent) SetFocus(hwnd);
        if (spec.kind == ControlKind::GroupFrame) {
            // Frames go below the check boxes they surround, so those paint over them.
            SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        Control control;
        control.hwnd = hwnd;
        control.kind = spec.kind;
        control.window = current_;
        control.x = spec.x;
        control.y = spec.y;
        control.width = spec.width;
        control.height = spec.height;
        control.font = spec.font;
        controls_[spec.id] = std::move(control);
    });
}

void Win32WindowSystem::FreeControl(int id) {
    OnUiThread([&] {
        if (auto it = controls_.find(id); it != controls_.end()) Destroy(it);
    });
}

bool Win32WindowSystem::ControlExists(int id) {
    bool exists = false;
    OnUiThread([&] { exists = Find(id) != nullptr; });
    return exists;
}

void Win32WindowSystem::EnableControl(int id, bool enabled) {
    OnUiThread([&] {
        Control* control = Find(id);
        if (control == nullptr) return;
        // A disabled control loses the focus to nothing; it goes on to the next one instead.
        if (!enabled) FocusAwayFrom(control->hwnd);
        EnableWindow(control->hwnd, enabled ? TRUE : FALSE);
    });
}

void Win32WindowSystem::SetControlText(int id, std::u16string_view text) {
    OnUiThread([&] {
        if (Control* control = Find(id)) SetWindowTextW(control->hwnd, WithCrLf(text).c_str());
    });
}

bool Win32WindowSystem::IsChecked(int id) {
    bool checked = false;
    OnUiThread([&] {
        if (Control* control = Find(id)) {
            checked = SendMessageW(control->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
        }
    });
    return checked;
}

void Win32WindowSystem::SetChecked(int id, bool checked) {
    OnUiThread([&] {
        if (Control* control = Find(id)) {
            SendMessageW(control->hwnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    });
}

// ---- list boxes

int Win32WindowSystem::ListCount(int id) {
    int count = 0;
    OnUiThread([&] {
        if (Control* control = Find(id)) {
            count = static_cast<int>(SendMessageW(control->hwnd, LB_GETCOUNT, 0, 0));
        }
    });
    return std::max(count, 0);
}

std::u16string Win32WindowSystem::ListItem(int id, int index) {
    std::u16string item;
    OnUiThread([&] {
        Control* control = Find(id);
        if (control == nullptr || index < 0) return;
        const LRESULT length = SendMessageW(control->hwnd, LB_GETTEXTLEN, index, 0);
        if (length == LB_ERR) return;
        std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
        const LRESULT got =
            SendMessageW(control->hwnd, LB_GETTEXT, index, reinterpret_cast<LPARAM>(buffer.data()));
        if (got == LB_ERR) return;
        item = Utf16(std::wstring_view(buffer.data(), static_cast<std::size_t>(got)));
    });
    return item;
}

void Win32WindowSystem::ListAppend(int id, std::u16string_view text) {
    OnUiThread([&] {
        Control* control = Find(id);
        if (control == nullptr) return;
        const std::wstring item = Wide(text);
        SendMessageW(control->hwnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        // The horizontal scroll bar only works once the list knows its widest item.
        if (HDC dc = GetDC(control->hwnd)) {
            HGDIOBJ old = SelectObject(
                dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control->hwnd, WM_GETFONT, 0, 0)));
            SIZE size{};
            GetTextExtentPoint32W(dc, item.c_str(), static_cast<int>(item.size()), &size);
            SelectObject(dc, old);
            ReleaseDC(control->hwnd, dc);
            const int extent = size.cx + Scale(6, DpiOf(control->window));
            if (extent > control->listExtent) {
                control->listExtent = extent;
                SendMessageW(control->hwnd, LB_SETHORIZONTALEXTENT, control->listExtent, 0);
            }
        }
    });
}

void Win32WindowSystem::ListRemove(int id, int index) {
    OnUiThread([&] {
        if (Control* control = Find(id); control != nullptr && index >= 0) {
            SendMessageW(control->hwnd, LB_DELETESTRING, index, 0);
        }
    });
}

int Win32WindowSystem::ListSelection(int id) {
    int selection = -1;
    OnUiThread([&] {
        if (Control* control = Find(id)) {
            const LRESULT current = SendMessageW(control->hwnd, LB_GETCURSEL, 0, 0);
            selection = current == LB_ERR ? -1 : static_cast<int>(current);
        }
    });
    return selection;
}

// ---- rich-text editors

void Win32WindowSystem::SetRichText(int id, std::string_view rtf) {
    OnUiThread([&] {
        Control* control = Find(id);
        if (control == nullptr || control->kind != ControlKind::RichEdit) return;
        // Byte for byte: the control's own RTF reader decodes the document.
        RtfSource source{rtf, 0};
        EDITSTREAM stream{};
        stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
        stream.pfnCallback = ReadRtf;
        SendMessageW(control->hwnd, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    });
}

void Win32WindowSystem::ClearText(int id) {
    OnUiThread([&] {
        if (Control* control = Find(id)) SetWindowTextW(control->hwnd, L"");
    });
}

void Win32WindowSystem::AppendText(int id, std::u16string_view text) {
    OnUiThread([&] {
        Control* control = Find(id);
        if (control == nullptr) return;
        const std::wstring piece = WithCrLf(text);
        if (control->kind != ControlKind::RichEdit) {
            SetWindowTextW(control->hwnd, (WindowText(control->hwnd) + piece).c_str());
            return;
        }
        GETTEXTLENGTHEX length{GTL_NUMCHARS | GTL_PRECISE, 1200};
        const LRESULT end =
            SendMessageW(control->hwnd, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
        SendMessageW(control->hwnd, EM_SETSEL, static_cast<WPARAM>(end), end);
        SendMessageW(control->hwnd, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(piece.c_str()));
    });
}

std::u16string Win32WindowSystem::GetText(int id) {
    std::u16string text;
    OnUiThread([&] {
        if (Control* control = Find(id)) text = WithLf(WindowText(control->hwnd));
    });
    return text;
}

// ---- pictures

void Win32WindowSystem::SetPicture(int id, const Image& image) {
    OnUiThread([&] {
        Control* control = Find(id);
        if (control == nullptr || control->kind != ControlKind::Picture) return;
        control->image = image;
        MakePictureBitmap(*control);
        if (control->picture != nullptr) {
            control->width = image.width;
            control->height = image.height;
            SetWindowPos(control->hwnd, nullptr, 0, 0, control->pictureWidth,
                         control->pictureHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        InvalidateRect(control->hwnd, nullptr, FALSE);
        UpdateWindow(control->hwnd);
    });
}

void Win32WindowSystem::MakePictureBitmap(Control& control) {
    if (control.picture != nullptr) DeleteObject(control.picture);
    const int dpi = DpiOf(control.window);
    const int width = Scale(control.image.width, dpi);
    const int height = Scale(control.image.height, dpi);
    control.picture = MakePremultipliedBitmap(control.image, width, height);
    control.pictureWidth = control.picture != nullptr ? width : 0;
    control.pictureHeight = control.picture != nullptr ? height : 0;
}

LRESULT CALLBACK Win32WindowSystem::PictureProc(HWND hwnd, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // the paint covers every pixel
        case WM_PAINT:
            if (g_windows != nullptr) {
                g_windows->PaintPicture(hwnd);
                return 0;
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Win32WindowSystem::PaintPicture(HWND hwnd) {
    const Control* control = Find(GetDlgCtrlID(hwnd));
    if (control == nullptr) {
        PaintPictureControl(hwnd, nullptr, 0, 0);
        return;
    }
    PaintPictureControl(hwnd, control->picture, control->pictureWidth, control->pictureHeight);
}

// ---- scale

void Win32WindowSystem::PlaceControl(Control& control) {
    const int dpi = DpiOf(control.window);
    if (control.kind == ControlKind::Picture) MakePictureBitmap(control);
    const int width =
        control.kind == ControlKind::Picture ? control.pictureWidth : Scale(control.width, dpi);
    const int height =
        control.kind == ControlKind::Picture ? control.pictureHeight : Scale(control.height, dpi);
    SetWindowPos(control.hwnd, nullptr, Scale(control.x, dpi), Scale(control.y, dpi), width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (HFONT font = fonts_.For(control.font, dpi)) {
        SendMessageW(control.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
}

void Win32WindowSystem::OnDpiChanged(WindowId window, HWND hwnd, int dpi, const RECT* suggested) {
    const int old = DpiOf(window);
    dpi = std::max(dpi, 96);
    if (dpi == old) return;
    RECT client{};
    GetClientRect(hwnd, &client);
    const int width = Unscale(client.right, old);
    const int height = Unscale(client.bottom, old);
    (window == WindowId::History ? historyDpi_ : mainDpi_) = dpi;
    // The client area keeps the table's size at the new scale; the frame follows.
    SetFrameForClient(hwnd, dpi, Scale(width, dpi), Scale(height, dpi), suggested);
    for (auto& [id, control] : controls_) {
        if (control.window != window) continue;
        PlaceControl(control);
        if (control.kind == ControlKind::ListBox && control.listExtent > 0) {
            control.listExtent = MulDiv(control.listExtent, dpi, old);
            SendMessageW(control.hwnd, LB_SETHORIZONTALEXTENT, control.listExtent, 0);
        }
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

// ---- the main window's size, repaint and timers

int Win32WindowSystem::ClientHeight() {
    int height = 0;
    OnUiThread([&] {
        RECT client{};
        if (main_ != nullptr && GetClientRect(main_, &client)) {
            height = Unscale(client.bottom, mainDpi_);
        }
    });
    return height;
}

void Win32WindowSystem::SetClientHeight(int height) {
    OnUiThread([&] {
        if (main_ == nullptr) return;
        RECT client{};
        GetClientRect(main_, &client);
        SetFrameForClient(main_, mainDpi_, client.right, Scale(height, mainDpi_), nullptr);
        KeepInWorkArea(main_);
    });
}

void Win32WindowSystem::Repaint() {
    OnUiThread([&] {
        if (main_ != nullptr) UpdateWindow(main_);
    });
}

void Win32WindowSystem::StartTimer(int id, int periodMs) {
    OnUiThread([&] {
        if (main_ != nullptr) {
            SetTimer(main_, static_cast<UINT_PTR>(id), static_cast<UINT>(std::max(periodMs, 1)),
                     nullptr);
        }
    });
}

void Win32WindowSystem::StopTimer(int id) {
    OnUiThread([&] {
        if (main_ != nullptr) KillTimer(main_, static_cast<UINT_PTR>(id));
        // A tick already taken from the queue but not yet handed out goes too.
        events_.erase(std::remove_if(events_.begin(), events_.end(),
                                     [id](const Event& e) {
                                         return e.kind == EventKind::Timer && e.id == id;
                                     }),
                      events_.end());
    });
}

}  // namespace tarvalis::win32
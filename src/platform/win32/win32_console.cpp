#include "platform/win32/win32_console.h"

#include <mutex>

#include "platform/win32/error_text.h"
#include "platform/win32/wide.h"
#include "text/text.h"

namespace tarvalis::win32 {

namespace {

// The handler runs on a thread the system starts; the lock keeps a request from being raised
// once it has been withdrawn.
std::mutex stopMutex;
StopRequest* stopTarget = nullptr;

BOOL WINAPI ControlHandler(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
    std::lock_guard guard(stopMutex);
    if (stopTarget) stopTarget->Raise();
    return TRUE;
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// 0 once all is written, else the error of the write that failed; a stream that was never
// given (closed, or a program without one) fails as an invalid handle.
DWORD WriteTo(DWORD which, std::u16string_view text) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    if (IsConsole(handle)) {
        const std::wstring wide = Wide(text);
        DWORD written = 0;
        if (!WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr))
            return GetLastError();
        return 0;
    }
    const std::string bytes = Utf16ToUtf8(text);
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                       &written, nullptr))
            return GetLastError();
        done += written;
    }
    return 0;
}

}  // namespace

Win32Console::Win32Console() = default;

// Made at the first wait, once the caller has looked at the drives already there, so that a
// script that finds the window knows that every drive from now on is an arrival.
void Win32Console::MakeDeviceWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DeviceWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kDeviceWindowClass;
    RegisterClassW(&windowClass);
    // Never shown: a top-level window only so that the device broadcasts reach it.
    window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kDeviceWindowClass, L"tarvalis-cli", WS_POPUP, 0, 0,
                              0, 0, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32Console::~Win32Console() {
    OnStopRequest(nullptr);
    if (window_) DestroyWindow(window_);
}

LRESULT CALLBACK Win32Console::DeviceWindowProc(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
    if (message == WM_DEVICECHANGE) {
        auto* self = reinterpret_cast<Win32Console*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self)
            self->changes_.push_back({WindowId::Main, kWmDeviceChange,
                                      static_cast<std::uintptr_t>(wParam),
                                      static_cast<std::intptr_t>(lParam)});
        return TRUE;
    }
    // The session ending, or a script's request to end, stops as Ctrl+C does.
    if (message == WM_CLOSE || message == WM_QUERYENDSESSION) {
        ControlHandler(CTRL_CLOSE_EVENT);
        return message == WM_QUERYENDSESSION ? TRUE : 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Only a reader gone from the pipe ends the output quietly; a full disk or a missing stream
// is a failure the caller must hear of.
void Win32Console::NoteFailure(OutputStream stream, DWORD error) {
    if (error == 0 || error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA) return;
    std::lock_guard guard(failureMutex_);
    if (!failure_) failure_ = WriteFailure{stream, ErrorReason(error)};
}

bool Win32Console::WriteOut(std::u16string_view text) {
    const DWORD error = WriteTo(STD_OUTPUT_HANDLE, text);
    NoteFailure(OutputStream::Out, error);
    return error == 0;
}

void Win32Console::WriteError(std::u16string_view text) {
    NoteFailure(OutputStream::Error, WriteTo(STD_ERROR_HANDLE, text));
}

std::optional<WriteFailure> Win32Console::OutputFailure() {
    std::lock_guard guard(failureMutex_);
    return failure_;
}

bool Win32Console::ErrorIsTerminal() {
    return IsConsole(GetStdHandle(STD_ERROR_HANDLE));
}

void Win32Console::OnStopRequest(StopRequest* stop) {
    {
        std::lock_guard guard(stopMutex);
        stopTarget = stop;
    }
    SetConsoleCtrlHandler(ControlHandler, stop ? TRUE : FALSE);
}

std::vector<WindowMessage> Win32Console::WaitDeviceChange(int timeoutMs) {
    if (!window_) MakeDeviceWindow();
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (!changes_.empty()) {
            std::vector<WindowMessage> changes;
            changes.swap(changes_);
            return changes;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return {};
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
}

DriveDetails Win32Console::Describe(std::u16string_view drive) {
    if (drive.empty()) return {};
    const std::wstring root{static_cast<wchar_t>(drive[0]), L':', L'\\'};
    wchar_t fileSystem[MAX_PATH + 1] = {};
    DriveDetails details;
    details.root = Utf16(root);
    if (GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                              MAX_PATH + 1))
        details.fileSystem = Utf16(fileSystem);
    return details;
}

bool UserInterfaceIsRussian() {
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN;
}

bool AttachParentConsoleOutput() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE) return true;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    return SetStdHandle(STD_OUTPUT_HANDLE, out) != 0;
}

}  // namespace tarvalis::win32

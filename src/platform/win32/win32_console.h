#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/win32/windows_api.h"

namespace tarvalis::win32 {

// The console of tarvalis-cli.exe. Text goes to a console as UTF-16 (WriteConsoleW) and to a
// file or pipe as UTF-8. Drives coming and going reach a hidden top-level window of its own
// (class kDeviceWindowClass), since the system broadcasts WM_DEVICECHANGE to top-level windows
// only; it is made at the first WaitDeviceChange, and its messages handled there, on that one
// thread. WM_CLOSE to that window stops as Ctrl+C does.
class Win32Console final : public Console {
  public:
    Win32Console();
    ~Win32Console() override;
    Win32Console(const Win32Console&) = delete;
    Win32Console& operator=(const Win32Console&) = delete;

    bool WriteOut(std::u16string_view text) override;
    void WriteError(std::u16string_view text) override;
    std::optional<WriteFailure> OutputFailure() override;
    bool ErrorIsTerminal() override;
    void OnStopRequest(StopRequest* stop) override;
    std::vector<WindowMessage> WaitDeviceChange(int timeoutMs) override;
    DriveDetails Describe(std::u16string_view drive) override;

  private:
    void MakeDeviceWindow();
    static LRESULT CALLBACK DeviceWindowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam);

    void NoteFailure(OutputStream stream, DWORD error);

    HWND window_ = nullptr;
    std::vector<WindowMessage> changes_;
    std::mutex failureMutex_;
    std::optional<WriteFailure> failure_;
};

// Whether the user's interface language (GetUserDefaultUILanguage) is Russian.
bool UserInterfaceIsRussian();

// For a window program asked for its help or version from a console: its standard output is
// the console it was started from, when it was given none of its own. False when there is
// neither.
bool AttachParentConsoleOutput();

inline constexpr wchar_t kDeviceWindowClass[] = L"TarvalisCliDeviceWindow";

}  // namespace tarvalis::win32

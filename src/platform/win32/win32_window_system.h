#pragma once

#include "platform/win32/windows_api.h"

#include <deque>
#include <functional>
#include <map>

#include "platform/image.h"
#include "platform/win32/win32_display_scale.h"
#include "platform/window_system.h"

namespace tarvalis::win32 {

// The two windows and their controls on USER32, GDI and RichEdit. It belongs to the thread
// that constructs it (the UI thread); the "any thread" operations that other threads call
// are sent to that thread and wait there, as SendMessage does.
class Win32WindowSystem final : public WindowSystem {
  public:
    explicit Win32WindowSystem(HINSTANCE instance);
    ~Win32WindowSystem() override;
    Win32WindowSystem(const Win32WindowSystem&) = delete;
    Win32WindowSystem& operator=(const Win32WindowSystem&) = delete;

    bool OpenMainWindow(std::u16string_view title, int clientWidth, int clientHeight) override;
    bool OpenHistoryWindow(std::u16string_view title, int clientWidth, int clientHeight) override;
    void CloseHistoryWindow() override;
    void SetReducedFlickerErase(bool on) override;

    void CreateControl(const ControlSpec& spec) override;
    void FreeControl(int id) override;
    bool ControlExists(int id) override;
    void EnableControl(int id, bool enabled) override;
    void SetControlText(int id, std::u16string_view text) override;
    bool IsChecked(int id) override;
    void SetChecked(int id, bool checked) override;

    int ListCount(int id) override;
    std::u16string ListItem(int id, int index) override;
    void ListAppend(int id, std::u16string_view text) override;
    void ListRemove(int id, int index) override;
    int ListSelection(int id) override;

    void SetRichText(int id, std::string_view rtf) override;
    void ClearText(int id) override;
    void AppendText(int id, std::u16string_view text) override;
    std::u16string GetText(int id) override;

    void SetPicture(int id, const Image& image) override;

    int ClientHeight() override;
    void SetClientHeight(int height) override;
    void Repaint() override;

    void StartTimer(int id, int periodMs) override;
    void StopTimer(int id) override;

    Event WaitEvent(int timeoutMs) override;
    void SetMessageHook(std::function<void(const WindowMessage&)> hook) override;
    void PumpUntil(const std::function<bool()>& done) override;
    void Pause(int ms) override;

    // One pixel of the table at a window's scale, the one rounding rule of every position and
    // size: to the nearest pixel, halves away from zero. Unscale is its inverse.
    static int Scale(int value, int dpi);
    static int Unscale(int value, int dpi);
    // The dots per inch of MainWindow, for the program's tests.
    int MainDpi() const { return mainDpi_; }

    // The native handles, for the program's tests.
    HWND MainHandle() const { return main_; }
    HWND HistoryHandle() const { return history_; }
    HWND ControlHandle(int id) const;

  private:
    struct Control {
        HWND hwnd = nullptr;
        ControlKind kind = ControlKind::StaticText;
        WindowId window = WindowId::Main;
        int listExtent = 0;         // widest list item so far, for the horizontal scroll bar
        HBITMAP picture = nullptr;  // premultiplied 32-bit DIB section of a picture control
        int pictureWidth = 0;       // of the bitmap, in pixels of the window's scale
        int pictureHeight = 0;
        Image image;  // the picture as given, drawn anew when the scale changes
        // Position and size as the table gives them, at 96 dpi; a picture takes its image's.
        int x = 0, y = 0, width = 0, height = 0;
        FontKind font = FontKind::DefaultGui;
    };

    static LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK HistoryProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK CallerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK PictureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    LRESULT HandleTopLevel(WindowId window, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void EraseWithoutControls(HWND hwnd, HDC dc);
    // Activation brings the focus back to a control of the window.
    LRESULT OnActivate(WindowId window, HWND hwnd, WPARAM wParam, LPARAM lParam);
    // Before a focused control goes or is disabled: the focus moves on to the next control.
    void FocusAwayFrom(HWND control);
    void PaintPicture(HWND hwnd);

    // Runs f on the UI thread; from another thread it waits until the UI thread has run it.
    void OnUiThread(const std::function<void()>& f);
    // Takes one waiting message (of the PM_QS_ kinds in filter, all when 0) and handles it;
    // false when none waits.
    bool HandleOneMessage(UINT filter);
    bool WaitForMessages(DWORD timeoutMs, DWORD wakeMask);
    // A control event counts only while its control exists and takes input.
    bool StillLive(const Event& event);

    HWND OpenTopLevel(const wchar_t* windowClass, std::u16string_view title, int clientWidth,
                      int clientHeight, HWND owner);
    // The scale of a top-level window: its dots per inch, 96 being the table's own size.
    int DpiOf(WindowId window) const {
        return window == WindowId::History ? historyDpi_ : mainDpi_;
    }
    HWND HandleOf(WindowId window) const { return window == WindowId::History ? history_ : main_; }
    void PlaceControl(Control& control);
    void MakePictureBitmap(Control& control);
    void OnDpiChanged(WindowId window, HWND hwnd, int dpi, const RECT* suggested);
    Control* Find(int id);
    void Destroy(std::map<int, Control>::iterator it);
    const wchar_t* RichEditClass();

    HINSTANCE instance_;
    DWORD uiThread_;
    HWND caller_ = nullptr;
    HWND main_ = nullptr;
    HWND history_ = nullptr;
    HWND mainFocus_ = nullptr;  // the control that had the focus when the window was left
    HWND historyFocus_ = nullptr;
    WindowId current_ = WindowId::Main;
    std::map<int, Control> controls_;
    std::deque<Event> events_;
    std::function<void(const WindowMessage&)> hook_;
    ScaledFonts fonts_;
    int mainDpi_ = 96;
    int historyDpi_ = 96;
    bool reducedFlicker_ = false;
    HMODULE richEditModule_ = nullptr;
    const wchar_t* richEditClass_ = nullptr;
    bool richEditTried_ = false;
};

}  // namespace tarvalis::win32

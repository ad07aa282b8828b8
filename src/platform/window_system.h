#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/image.h"

namespace tarvalis {

// The two top-level windows of the program.
enum class WindowId { Main, History };

enum class ControlKind {
    CheckBox,
    ListBox,  // single selection, text items, sunken edge, both scroll bars, reports selection
    Button,
    GroupFrame,  // group box with caption
    StaticText,
    Picture,   // shows a 32-bit image with per-pixel alpha over the dialog face
    RichEdit,  // multi-line rich-text editor, both scroll bars, no length limit
};

enum class FontKind {
    DefaultGui,      // the system's default GUI font
    CureButtonFont,  // "Calibri", 16 points, bold
};

struct ControlSpec {
    int id = 0;
    ControlKind kind = ControlKind::StaticText;
    int x = 0, y = 0, width = 0, height = 0;
    std::u16string caption;
    bool readOnly = true;  // rich-text editors only
    FontKind font = FontKind::DefaultGui;
    // What assistive technology calls a control that shows no caption of its own; never drawn.
    std::u16string accessibleName;
};

enum class EventKind { None, Control, Timer, Close, Other };

struct Event {
    EventKind kind = EventKind::None;
    int id = 0;                        // control id (Control) or timer id (Timer)
    WindowId window = WindowId::Main;  // the window the event belongs to
};

// The device-change broadcast and its two event codes that the drive list acts on.
constexpr std::uint32_t kWmDeviceChange = 537;
constexpr std::uintptr_t kDbtDeviceArrival = 0x8000;
constexpr std::uintptr_t kDbtDeviceRemoveComplete = 0x8004;

// A window message as the message hook sees it.
struct WindowMessage {
    WindowId window = WindowId::Main;
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// The window system of the UI thread. Every operation is called on the UI thread, except the
// control operations marked "any thread": called from another thread, they are carried out by
// the UI thread's message handling while the caller waits (as SendMessage does), so the UI
// thread must keep handling messages whenever it waits for such a thread.
class WindowSystem {
  public:
    virtual ~WindowSystem() = default;

    // Opens MainWindow: title, client size, caption with close box only, fixed border,
    // centred, shown at once, topmost, dialog face background. Controls go into it.
    virtual bool OpenMainWindow(std::u16string_view title, int clientWidth, int clientHeight) = 0;
    // Opens HistoryWindow (same style) and makes it the window that new controls go into.
    // It is modal: MainWindow is disabled, so that no click reaches its controls, until
    // CloseHistoryWindow. A close request for MainWindow is still reported.
    virtual bool OpenHistoryWindow(std::u16string_view title, int clientWidth,
                                   int clientHeight) = 0;
    // Closes HistoryWindow with its controls and enables MainWindow again; events not yet
    // handed out are dropped. New controls go into MainWindow again.
    virtual void CloseHistoryWindow() = 0;
    // Reduced-flicker erase of MainWindow: leave out the areas of visible controls except
    // check boxes and group frames, fill the rest with the dialog face colour.
    virtual void SetReducedFlickerErase(bool on) = 0;

    // Creates a control in the current window; an id in use is destroyed first.
    virtual void CreateControl(const ControlSpec& spec) = 0;
    // Frees a control; an id that no control holds does nothing (also for the calls below).
    virtual void FreeControl(int id) = 0;
    virtual bool ControlExists(int id) = 0;
    virtual void EnableControl(int id, bool enabled) = 0;
    virtual void SetControlText(int id, std::u16string_view text) = 0;
    virtual bool IsChecked(int id) = 0;
    virtual void SetChecked(int id, bool checked) = 0;

    // List box items and selection (-1: none).
    virtual int ListCount(int id) = 0;
    virtual std::u16string ListItem(int id, int index) = 0;  // any thread
    virtual void ListAppend(int id, std::u16string_view text) = 0;
    virtual void ListRemove(int id, int index) = 0;
    virtual int ListSelection(int id) = 0;  // any thread

    // Rich-text editors: the RTF document handed over byte for byte, replacing the content.
    virtual void SetRichText(int id, std::string_view rtf) = 0;
    // Plain text: empty the editor, or put text at its end (no line break is added).
    virtual void ClearText(int id) = 0;                             // any thread
    virtual void AppendText(int id, std::u16string_view text) = 0;  // any thread
    virtual std::u16string GetText(int id) = 0;                     // lines joined with "\n"

    // Picture controls: shows the image and takes its size.
    virtual void SetPicture(int id, const Image& image) = 0;  // any thread

    // MainWindow's client area: the height keeps width, z-order and activation, and the place
    // too unless the taller window would reach below its monitor's work area: then it moves up
    // just enough, never above the work area's top.
    virtual int ClientHeight() = 0;
    virtual void SetClientHeight(int height) = 0;
    virtual void Repaint() = 0;  // synchronous, as UpdateWindow; any thread

    // Window timers of MainWindow; ticks arrive from WaitEvent.
    virtual void StartTimer(int id, int periodMs) = 0;
    virtual void StopTimer(int id) = 0;

    // Waits at most timeoutMs for the next event and returns it (None when the time ran out).
    // Window messages, the hook and other threads' control calls are handled meanwhile.
    // The user's input is taken from the queue in arrival order and only as far as needed
    // for one event: input that came while the UI thread was busy (in a slide, a handler)
    // meets the controls as they are when a wait takes it, so a control event comes only
    // from a control that exists and is enabled, in an enabled window, at that moment.
    virtual Event WaitEvent(int timeoutMs) = 0;
    // Sees every message of the program's windows before their default handling.
    virtual void SetMessageHook(std::function<void(const WindowMessage&)> hook) = 0;
    // Handles messages (and other threads' control calls) until done() is true. The user's
    // input stays queued for WaitEvent.
    virtual void PumpUntil(const std::function<bool()>& done) = 0;
    // A pause of the UI thread; messages are not handled during it.
    virtual void Pause(int ms) = 0;
};

}  // namespace tarvalis

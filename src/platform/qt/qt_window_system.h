#pragma once

#include <QPointer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/window_system.h"

class QEvent;
class QEventLoop;
class QObject;
class QSocketNotifier;
class QTextEdit;
class QTimer;
class QWidget;

namespace tarvalis {

class TopLevelWindow;

// The window system on Qt 6 Widgets. The UI thread is the thread that constructs it; the Qt
// event loop only runs inside WaitEvent and PumpUntil, which is where the core's loop hands
// control over. Calls from other threads are queued to the UI thread and wait there until it
// has carried them out; the UI thread serves that queue whenever it handles events.
//
// Qt hands a window every input event that has arrived in one go, where Windows hands out one
// message at a time. So the user's input to the two windows passes a gate: a wait lets it
// through only until one event has been made, and holds back the rest (and all that comes
// outside a wait) for the next waits, which replay it in order to the window as it then is.
class QtWindowSystem : public WindowSystem {
  public:
    QtWindowSystem();
    ~QtWindowSystem() override;
    QtWindowSystem(const QtWindowSystem&) = delete;
    QtWindowSystem& operator=(const QtWindowSystem&) = delete;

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

    // Watches a descriptor that signals POLLPRI on a device change (the mount table); each
    // signal calls refresh, and every message it returns goes to the hook once per open
    // window, as a broadcast does.
    void WatchDeviceChanges(int fd, std::function<std::vector<WindowMessage>()> refresh);

    // The widgets behind the ids, for tests and screenshots; null when there is none.
    QWidget* ControlWidget(int id) const;
    QWidget* WindowWidget(WindowId window) const;

  private:
    friend class TopLevelWindow;
    friend class InputGate;
    // Holds back the accessibility events of an editor's rewrite until its text has settled.
    static void HoldAccessibleText(QTextEdit& edit);

    struct Control {
        ControlKind kind;
        WindowId window;
        QWidget* widget;
    };
    struct Call {
        std::function<void()> work;
        bool done = false;
    };

    struct HeldInput {
        QPointer<QObject> window;
        std::unique_ptr<QEvent> event;
    };

    // Runs work on the UI thread: at once there, queued and waited for from another thread.
    void OnUi(const std::function<void()>& work);
    // The input gate of the two windows: true when the event is held back for a later wait.
    bool HoldInput(QObject* window, QEvent* event);
    // Delivers held input in order until it has made an event or none is left.
    void ReplayHeldInput();
    // A control event counts only while its control exists and takes input.
    bool StillLive(const Event& event);
    void ServeCalls();
    void PushEvent(const Event& event);
    void CloseRequested(WindowId window);
    void DeliverMessage(const WindowMessage& message);
    void DeviceChangeSignalled();
    Control* Find(int id);
    TopLevelWindow* CurrentWindow() const;
    bool OpenWindow(std::unique_ptr<TopLevelWindow>& window, WindowId id, std::u16string_view title,
                    int clientWidth, int clientHeight);

    std::thread::id uiThread_;
    std::unique_ptr<QObject> waker_;  // lives in the UI thread, receives the queued calls
    std::unique_ptr<TopLevelWindow> main_;
    std::unique_ptr<TopLevelWindow> history_;
    std::map<int, Control> controls_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
    std::deque<Event> events_;
    std::unique_ptr<QObject> inputGate_;
    std::deque<HeldInput> held_;
    bool takingInput_ = false;  // a wait is under way and has made no event yet
    bool replaying_ = false;
    QEventLoop* waiting_ = nullptr;  // the loop of the WaitEvent under way
    bool selfChange_ = false;        // list changes of our own raise no event
    bool reducedFlicker_ = false;
    std::function<void(const WindowMessage&)> hook_;
    std::unique_ptr<QSocketNotifier> deviceNotifier_;
    std::function<std::vector<WindowMessage>()> deviceRefresh_;

    std::mutex callMutex_;
    std::condition_variable callDone_;
    std::deque<Call*> calls_;
};

}  // namespace tarvalis

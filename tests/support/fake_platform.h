#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/platform.h"

namespace tarvalis::test {

struct FakeControl {
    ControlSpec spec;
    WindowId window = WindowId::Main;
    bool enabled = true;
    bool checked = false;
    std::vector<std::u16string> items;
    int selection = -1;
    std::u16string text;
    std::string rtf;
    Image picture;
    int pictureChanges = 0;
};

// An in-memory window system with scripted events and a virtual clock. The thread that
// creates it is its UI thread; "any thread" calls from other threads wait in a queue until the
// UI thread waits for events, as SendMessage does on Windows.
class FakeWindowSystem : public WindowSystem {
  public:
    FakeWindowSystem();

    bool OpenMainWindow(std::u16string_view title, int clientWidth, int clientHeight) override;
    bool OpenHistoryWindow(std::u16string_view title, int clientWidth, int clientHeight) override;
    void CloseHistoryWindow() override;
    void SetReducedFlickerErase(bool on) override { reducedFlickerErase = on; }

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

    int ClientHeight() override { return clientHeight; }
    void SetClientHeight(int height) override;
    void Repaint() override;

    void StartTimer(int id, int periodMs) override;
    void StopTimer(int id) override;

    Event WaitEvent(int timeoutMs) override;
    void SetMessageHook(std::function<void(const WindowMessage&)> hook) override;
    void PumpUntil(const std::function<bool()>& done) override;
    void Pause(int ms) override;

    // How many calls of other threads wait for the UI thread; any thread may ask.
    std::size_t PendingCalls();
    // Inspection, on the UI thread.
    const FakeControl* Find(int id) const;
    std::vector<std::u16string> Lines(int id) const;
    std::vector<int> ControlIds() const;

    // Scripting: what a user does, queued and delivered in order, one event per wait, as a
    // message queue hands it out. A click (or pick) on a control that is missing or disabled,
    // or in MainWindow while the modal HistoryWindow is open, when a wait takes it is lost, as
    // it would be on screen.
    void Select(int listId, int index);  // the selection at once, then its control event
    void PushEvent(Event event);
    void PushClick(int id);                  // a check box toggles before its event
    void PushSelect(int listId, int index);  // a pick in a list, taken as a click is
    void PushClose(WindowId window = WindowId::Main);
    void PushMessage(WindowMessage message);
    // Input that arrives at a moment of the virtual clock: it joins the queue once the clock
    // has reached that moment, also while the UI thread is busy (in a slide's pauses, in a
    // handler), and waits there for the next wait. A wait with nothing queued lets the clock
    // run on to the next such moment.
    void ClickAt(std::int64_t atMs, int id);
    void SelectAt(std::int64_t atMs, int listId, int index);
    void CloseAt(std::int64_t atMs, WindowId window = WindowId::Main);
    void MessageAt(std::int64_t atMs, WindowMessage message);
    void EventAt(std::int64_t atMs, Event event);
    // Input not yet taken by a wait, scheduled or queued.
    std::size_t Queued() const { return scheduled_.size() + items_.size(); }
    // 0 lets a wait with nothing to do give other threads no real time, and PumpUntil only a
    // short sleep: for runs that drive many thousands of passes.
    int realWaitMs = 1;
    // Called when a wait finds nothing scripted, before the virtual time runs on.
    std::function<void(FakeWindowSystem&)> onIdle;
    // Called on the UI thread for every repaint, when the window is on the screen as it is.
    std::function<void()> onRepaint;

    // The virtual clock and what was done to the window.
    std::int64_t nowMs = 0;
    std::vector<int> pauses;
    std::vector<int> heightsSet;
    std::vector<int> freed;               // ids of the controls freed, in order
    std::map<int, int> heightAtCreation;  // id -> client height when it was last created
    int repaints = 0;
    int clientHeight = 0;
    int clientWidth = 0;
    bool mainOpen = false;
    bool mainEnabled = true;  // false while the modal HistoryWindow is open
    bool historyOpen = false;
    int historyOpenings = 0;
    std::u16string mainTitle;
    std::u16string historyTitle;
    bool reducedFlickerErase = false;
    std::map<int, int> timers;      // id -> period of the running timers
    int waits = 0;                  // WaitEvent calls
    std::vector<int> waitTimeouts;  // the time-out of each WaitEvent call

  private:
    struct Click {
        int id;
    };
    struct Pick {
        int listId;
        int index;
    };
    using Item = std::variant<Event, Click, Pick, WindowMessage>;

    // Moves the scheduled input whose moment has come into the queue.
    void Arrive();
    // The control that a click or pick reaches now, or null when it is lost.
    FakeControl* TakesInput(int id);

    bool OnUiThread() const { return std::this_thread::get_id() == uiThread_; }
    // Runs f on the UI thread: at once when called there, else queued and waited for.
    void OnUi(const std::function<void()>& f);
    // Carries out the queued calls of other threads; returns whether any ran.
    bool ServiceCalls();
    void WaitForCalls(std::chrono::microseconds real);
    FakeControl* Get(int id);

    std::thread::id uiThread_;
    std::map<int, FakeControl> controls_;
    WindowId current_ = WindowId::Main;
    std::deque<Item> items_;
    std::multimap<std::int64_t, Item> scheduled_;  // by moment; equal moments in order given
    std::map<int, std::int64_t> timerDue_;
    std::function<void(const WindowMessage&)> hook_;

    struct Call {
        const std::function<void()>* f;
        bool done = false;
    };
    std::mutex callMutex_;
    std::condition_variable callCv_;
    std::deque<Call*> calls_;
};

// Drive letters with type, media, label and serial that a test changes between messages.
class FakeVolumes : public Volumes {
  public:
    void Set(char16_t letter, int type, bool media, std::u16string label,
             std::uint32_t serial = 0x1234ABCD);
    void Remove(char16_t letter);
    int RealDriveType(int driveNumber, bool allowNetwork) override;
    std::optional<VolumeInfo> GetVolumeInformation(std::u16string_view rootPath) override;

    int typeQueries = 0;
    int volumeQueries = 0;

  private:
    struct Drive {
        int type;
        bool media;
        std::u16string label;
        std::uint32_t serial;
    };
    std::map<char16_t, Drive> drives_;
};

class FakeSystem : public System {
  public:
    OsVersion GetOsVersion() override { return version; }
    TimeOfDay LocalTime() override { return time; }
    void OpenDrive(std::u16string_view drive) override { openedDrives.emplace_back(drive); }

    OsVersion version{true, 6, 1, kPlatformWin32Nt, true};
    TimeOfDay time{9, 5, 7};
    std::vector<std::u16string> openedDrives;
};

// For tests that do not look at settings: every call fails as on an unreachable registry.
class NullRegistry : public RegistryApi {
  public:
    long OpenKey(RegKey, std::u16string_view, RegKey*) override { return kErrorFileNotFound; }
    long OpenKeyEx(RegKey, std::u16string_view, std::uint32_t, std::uint32_t, RegKey*) override {
        return kErrorFileNotFound;
    }
    long CreateKeyEx(RegKey, std::u16string_view, std::uint32_t, std::uint32_t, RegKey*) override {
        return kErrorAccessDenied;
    }
    long QueryValueEx(RegKey, std::u16string_view, std::uint32_t*, std::uint8_t*,
                      std::uint32_t*) override {
        return kErrorInvalidHandle;
    }
    long SetValueEx(RegKey, std::u16string_view, std::uint32_t, const std::uint8_t*,
                    std::uint32_t) override {
        return kErrorInvalidHandle;
    }
    long CloseKey(RegKey) override { return kErrorInvalidHandle; }
    long ConnectRegistry(std::u16string_view, RegKey, RegKey*) override { return kErrorBadNetPath; }
};

// For tests of the shell whose clean bodies do not touch a drive: every call fails.
class NullFileSystem : public FileSystem {
  public:
    std::unique_ptr<DirListing> OpenListing(std::u16string_view, bool) override { return {}; }
    std::optional<std::uint32_t> GetAttributes(std::u16string_view) override { return {}; }
    bool SetAttributes(std::u16string_view, std::uint32_t) override { return false; }
    bool DeleteFile(std::u16string_view) override { return false; }
    bool RemoveFolder(std::u16string_view) override { return false; }
    long long ReadAt(std::u16string_view, std::uint64_t, std::span<std::uint8_t>) override {
        return -1;
    }
};

// The doubles together; Bundle() hands them over with the file system and registry chosen.
struct TestPlatform {
    FakeWindowSystem windows;
    FakeVolumes volumes;
    FakeSystem system;
    NullRegistry nullRegistry;
    NullFileSystem nullFiles;

    Platform Bundle() { return {windows, volumes, nullFiles, nullRegistry, system}; }
    Platform Bundle(FileSystem& files, RegistryApi& registry) {
        return {windows, volumes, files, registry, system};
    }
};

}  // namespace tarvalis::test

#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace tarvalis {

// The window system of a program without windows: controls are plain records, so that the
// core's procedures read the drive list and write LogView as they do on screen. Every call
// may come from any thread; one lock guards the records. Repaint hands the report to
// onRepaint, on the calling thread.
class HeadlessWindowSystem : public WindowSystem {
  public:
    bool OpenMainWindow(std::u16string_view, int, int) override { return true; }
    bool OpenHistoryWindow(std::u16string_view, int, int) override { return true; }
    void CloseHistoryWindow() override {}
    void SetReducedFlickerErase(bool) override {}

    void CreateControl(const ControlSpec& spec) override;
    void FreeControl(int id) override;
    bool ControlExists(int id) override;
    void EnableControl(int, bool) override {}
    void SetControlText(int id, std::u16string_view text) override;
    bool IsChecked(int id) override;
    void SetChecked(int id, bool checked) override;

    int ListCount(int id) override;
    std::u16string ListItem(int id, int index) override;
    void ListAppend(int id, std::u16string_view text) override;
    void ListRemove(int id, int index) override;
    int ListSelection(int id) override;
    void SetListSelection(int id, int index);

    void SetRichText(int, std::string_view) override {}
    void ClearText(int id) override;
    void AppendText(int id, std::u16string_view text) override;
    std::u16string GetText(int id) override;
    void SetPicture(int, const Image&) override {}

    int ClientHeight() override { return 0; }
    void SetClientHeight(int) override {}
    void Repaint() override;

    void StartTimer(int, int) override {}
    void StopTimer(int) override {}

    // Nothing comes to a window that is not there: waits out the time and returns None.
    Event WaitEvent(int timeoutMs) override;
    void SetMessageHook(std::function<void(const WindowMessage&)> hook) override;
    void PumpUntil(const std::function<bool()>& done) override;
    void Pause(int) override {}

    // Hands a message to the hook, as a window would see it.
    void Deliver(const WindowMessage& message);

    std::function<void()> onRepaint;

  private:
    struct Control {
        std::u16string text;
        bool checked = false;
        std::vector<std::u16string> items;
        int selection = -1;
    };

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<int, Control> controls_;
    std::function<void(const WindowMessage&)> hook_;
};

}  // namespace tarvalis

#pragma once

#include <atomic>

#include "platform/console.h"

namespace tarvalis::test {

// A real console with one thing more to see: whether a wait for drives has begun, which is
// when a watch has taken in the drives already there.
class ObservedConsole : public Console {
  public:
    explicit ObservedConsole(Console& inner) : inner_(inner) {}
    bool WriteOut(std::u16string_view text) override { return inner_.WriteOut(text); }
    void WriteError(std::u16string_view text) override { inner_.WriteError(text); }
    bool ErrorIsTerminal() override { return inner_.ErrorIsTerminal(); }
    void OnStopRequest(StopRequest* stop) override { inner_.OnStopRequest(stop); }
    std::vector<WindowMessage> WaitDeviceChange(int timeoutMs) override {
        waiting.store(true);
        return inner_.WaitDeviceChange(timeoutMs);
    }
    DriveDetails Describe(std::u16string_view drive) override { return inner_.Describe(drive); }

    std::atomic<bool> waiting{false};

  private:
    Console& inner_;
};

}  // namespace tarvalis::test

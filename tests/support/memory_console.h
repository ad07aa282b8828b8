#pragma once

#include <mutex>

#include "platform/console.h"

namespace tarvalis::test {

// A console that keeps what is written, for runs of the command-line layer inside a test;
// no terminal, no drives coming or going, and a stop request the test sends itself.
class MemoryConsole : public Console {
  public:
    bool WriteOut(std::u16string_view text) override {
        std::lock_guard guard(mutex_);
        out += text;
        return true;
    }
    void WriteError(std::u16string_view text) override {
        std::lock_guard guard(mutex_);
        err += text;
    }
    bool ErrorIsTerminal() override { return false; }
    void OnStopRequest(StopRequest* request) override { stop = request; }
    std::vector<WindowMessage> WaitDeviceChange(int) override { return {}; }
    DriveDetails Describe(std::u16string_view) override { return {}; }

    std::u16string out, err;
    StopRequest* stop = nullptr;

  private:
    std::mutex mutex_;
};

}  // namespace tarvalis::test

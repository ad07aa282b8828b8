#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/program.h"

namespace tarvalis {

// Ctrl+C reaches the clean under way, whichever it is, and ends the program.
class StopSwitch {
  public:
    void Request() {
        std::lock_guard guard(mutex_);
        requested_ = true;
        if (program_) program_->stopRequested.store(true);
        wake_.notify_all();
    }
    bool Requested() {
        std::lock_guard guard(mutex_);
        return requested_;
    }
    void Attach(Program* program) {
        std::lock_guard guard(mutex_);
        program_ = program;
        if (program_ && requested_) program_->stopRequested.store(true);
    }
    // Waits until `done` or the time-out.
    template <class Done>
    void WaitFor(int ms, Done done) {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(ms), done);
    }
    void Notify() {
        std::lock_guard guard(mutex_);
        wake_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
    Program* program_ = nullptr;
};

}  // namespace tarvalis

#pragma once

#include <condition_variable>
#include <mutex>

namespace tarvalis {

// The animator's wake-up signal: a flag capped at one. A raise before the wait is kept,
// several raises count as one, and raising never blocks for longer than the flag's lock.
class AnimationTick {
  public:
    void Raise() {
        {
            std::lock_guard guard(mutex_);
            raised_ = true;
        }
        cv_.notify_one();
    }
    void Clear() {
        std::lock_guard guard(mutex_);
        raised_ = false;
    }
    void Wait() {
        std::unique_lock guard(mutex_);
        cv_.wait(guard, [this] { return raised_; });
        raised_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool raised_ = false;
};

}  // namespace tarvalis

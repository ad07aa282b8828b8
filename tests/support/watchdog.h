#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace tarvalis::test {

// Ends the test program when a scope takes longer than its bound, so that a deadlock fails
// loudly instead of hanging the run.
class Watchdog {
  public:
    explicit Watchdog(std::chrono::seconds bound, const char* what = "test")
        : thread_([this, bound, what] {
              std::unique_lock lock(mutex_);
              if (!cv_.wait_for(lock, bound, [this] { return done_; })) {
                  std::fprintf(stderr, "watchdog: %s did not finish within %lld s\n", what,
                               static_cast<long long>(bound.count()));
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace tarvalis::test

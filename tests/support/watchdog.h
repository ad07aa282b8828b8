#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace tarvalis::test {

// Ends the test program when a scope takes longer than its bound, so that a deadlock fails
// loudly instead of hanging the run. The constructor returns only once its thread is parked in
// its wait: a test that forks next must not copy a lock the starting thread holds (the
// sanitizers' allocator lock, say) into a child, where nothing would ever release it.
class Watchdog {
  public:
    explicit Watchdog(std::chrono::seconds bound, const char* what = "test")
        : thread_([this, bound, what] {
              std::unique_lock lock(mutex_);
              parked_ = true;
              cv_.notify_all();
              if (!cv_.wait_for(lock, bound, [this] { return done_; })) {
                  std::fprintf(stderr, "watchdog: %s did not finish within %lld s\n", what,
                               static_cast<long long>(bound.count()));
                  std::abort();
              }
          }) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return parked_; });
    }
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
    bool parked_ = false;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace tarvalis::test

#pragma once

#include <atomic>

namespace tarvalis {

// Where Ctrl+C and the stop signals land. Raised from a signal handler on Linux, so it is
// lock-free atomics and nothing else: no lock, no allocation, no call into the library.
class StopRequest {
  public:
    // Safe in a signal handler and on any thread.
    void Raise() noexcept {
        raising_.fetch_add(1);
        requested_.store(true);
        if (std::atomic<bool>* clean = clean_.load()) clean->store(true);
        raising_.fetch_sub(1);
    }
    bool Requested() const noexcept { return requested_.load(); }
    // The stop flag of the clean under way, raised with every request and at once if one came
    // before; nullptr when it ends. Returns only once no Raise still holds the flag it replaced,
    // so that the old one may be destroyed.
    void Attach(std::atomic<bool>* clean) noexcept {
        clean_.store(clean);
        if (clean && requested_.load()) clean->store(true);
        while (raising_.load() != 0) {
        }
    }

  private:
    std::atomic<bool> requested_{false};
    std::atomic<std::atomic<bool>*> clean_{nullptr};
    std::atomic<int> raising_{0};
    static_assert(std::atomic<bool>::is_always_lock_free);
    static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
    static_assert(std::atomic<int>::is_always_lock_free);
};

}  // namespace tarvalis

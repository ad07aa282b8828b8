// The stop request that Ctrl+C raises, from a signal handler or the console's own thread, into
// the clean under way.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/stop_request.h"

namespace tarvalis {
namespace {

TEST(StopRequest, ReachesTheCleanAttachedBeforeOrAfterIt) {
    StopRequest stop;
    std::atomic<bool> first{false}, second{false};
    stop.Attach(&first);
    EXPECT_FALSE(first.load());
    stop.Raise();
    EXPECT_TRUE(stop.Requested());
    EXPECT_TRUE(first.load());
    // A clean that starts after the request is stopped at once.
    stop.Attach(&second);
    EXPECT_TRUE(second.load());
}

TEST(StopRequest, ADetachedCleanIsNoLongerReached) {
    StopRequest stop;
    std::atomic<bool> clean{false};
    stop.Attach(&clean);
    stop.Attach(nullptr);
    stop.Raise();
    EXPECT_TRUE(stop.Requested());
    EXPECT_FALSE(clean.load());
}

// Raised without pause on another thread while cleans come and go, each flag freed the moment
// it is detached: a raise that still held one would write into freed memory, which the
// sanitizer builds report.
TEST(StopRequest, AFlagMayGoOnceDetachedWhileRaisesKeepComing) {
    StopRequest stop;
    std::atomic<bool> done{false};
    std::thread raiser([&] {
        while (!done.load()) stop.Raise();
    });
    while (!stop.Requested()) std::this_thread::yield();
    int unraised = 0;
    for (int i = 0; i < 20000; ++i) {
        auto clean = std::make_unique<std::atomic<bool>>(false);
        stop.Attach(clean.get());
        if (!clean->load()) ++unraised;
        stop.Attach(nullptr);
        clean.reset();
    }
    done.store(true);
    raiser.join();
    EXPECT_EQ(unraised, 0) << "a clean attached after the request runs on";
}

}  // namespace
}  // namespace tarvalis

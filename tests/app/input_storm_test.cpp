// Random input at random moments (inside slides, during cleans, while the history window is
// open) against the invariants of the main window, with real threads for each clean.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include "animation/progress_animator.h"
#include "app/main_window.h"
#include "app/state_table.h"
#include "support/fake_platform.h"
#include "support/watchdog.h"

namespace tarvalis::test {
namespace {

using namespace std::chrono_literals;

constexpr int kSequences = 10000;

// Every control a user can click, with the ones that raise no dispatched action.
constexpr int kClickable[] = {ShowHddCheckBox,
                              OptionsButton,
                              HelpButton,
                              CureButton,
                              OpenDriveButton,
                              HistoryButton,
                              AutoUpdateCheckBox,
                              RemoveFoundCheckBox,
                              RemoveOfficeTempCheckBox,
                              HelpText,
                              LogView};

bool SameSettings(const Settings& a, const Settings& b) {
    return a.ShowHDD == b.ShowHDD && a.CheckUpdate == b.CheckUpdate &&
           a.RemoveFoundFolders == b.RemoveFoundFolders &&
           a.RemoveTemporaryOfficeFiles == b.RemoveTemporaryOfficeFiles;
}

struct Totals {
    long sequences = 0;
    long inputs = 0;
    long passes = 0;
    long checks = 0;
    long cleans = 0;
    long histories = 0;
};

// One run of the program: start-up (with the change history, since nothing is stored), the
// scheduled input, then a close request at the end.
class StormRun {
  public:
    StormRun(std::mt19937& random, Totals& totals)
        : random_(random), totals_(totals), program_(tp_.Bundle()) {
        tp_.windows.realWaitMs = 0;
        tp_.volumes.Set(u'E', kDriveRemovable, true, u"STICK");
        tp_.volumes.Set(u'F', kDriveFixed, true, u"DATA");
        // The history window stays for a few of its waits, so that input meets it.
        tp_.windows.onIdle = [this](FakeWindowSystem& w) {
            if (w.historyOpen && Chance(3)) w.PushClose(WindowId::History);
        };
        program_.cleanBody = [this](Program& p) { Clean(p); };
        program_.animatorBody = [this](Program& p) {
            if (++animators_ > 1) twoAnimators_ = true;
            ProgressAnimator(p);
            --animators_;
        };
    }

    void Run() {
        FakeWindowSystem& w = tp_.windows;
        Schedule();
        StartUp(program_);
        if (Chance(2)) w.PushSelect(DriveList, 0);
        CheckAll();
        std::int64_t last = lastMoment_;
        // Real time, not a count of passes: passes with nothing to do take no time, while a
        // thread of the clean may wait for the processor for a while on a busy machine.
        const auto giveUp = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < giveUp) {
            // A second removable drive comes and goes between passes; its messages are
            // among the scheduled input.
            if (Chance(40)) {
                if (gPresent_)
                    tp_.volumes.Remove(u'G');
                else
                    tp_.volumes.Set(u'G', kDriveRemovable, true, u"OTHER");
                gPresent_ = !gPresent_;
            }
            const bool more = EventLoopPass(program_);
            ++totals_.passes;
            {
                // In step with a clean's worker: each pass waits (briefly, since the worker may
                // itself wait for the UI thread) until the worker has seen it, so that neither
                // spins while the other needs the processor.
                std::unique_lock lock(passMutex_);
                ++passes_;
                passDone_.notify_all();
                passSeen_.wait_for(lock, 500us, [this] {
                    return program_.cleaner.ended.load() || tp_.windows.PendingCalls() > 0 ||
                           (working_ && seen_ == passes_);
                });
            }
            CheckAll();
            if (::testing::Test::HasFatalFailure()) break;
            if (!more) break;
            if (w.Queued() == 0 && w.nowMs > last && !closing_) {
                // Everything scripted has been taken: let a clean under way end, then close.
                const auto state = GetUiState(program_);
                if (state != ui::Scanning && state != ui::Scanned) {
                    w.PushClose();
                    closing_ = true;
                }
            }
        }
        ASSERT_TRUE(closing_ || program_.lastEvent == EventKind::Close) << "the run did not end";
        Shutdown(program_);
        ASSERT_TRUE(program_.cleaner.ended.load());
        ASSERT_TRUE(program_.animator.ended.load());
        ASSERT_FALSE(twoCleaners_.load()) << "two cleans at once";
        ASSERT_FALSE(twoAnimators_.load()) << "two animators at once";
        ASSERT_FALSE(settingsMoved_.load()) << "a setting changed during a clean";
        totals_.histories += tp_.windows.historyOpenings;
    }

  private:
    bool Chance(unsigned oneIn) { return random_() % oneIn == 0; }

    void Schedule() {
        FakeWindowSystem& w = tp_.windows;
        const int count = 3 + static_cast<int>(random_() % 10);
        for (int i = 0; i < count; ++i) {
            const std::int64_t at = random_() % 600;
            lastMoment_ = std::max(lastMoment_, at);
            const unsigned kind = random_() % 100;
            if (kind < 20) {
                w.ClickAt(at, CureButton);
            } else if (kind < 62) {
                w.ClickAt(at, kClickable[random_() % std::size(kClickable)]);
            } else if (kind < 72) {
                w.SelectAt(at, DriveList, static_cast<int>(random_() % 3));
            } else if (kind < 84) {
                const bool arrival = Chance(2);
                w.MessageAt(at, {WindowId::Main, kWmDeviceChange,
                                 arrival ? kDbtDeviceArrival : kDbtDeviceRemoveComplete, 0});
            } else if (kind < 94) {
                w.EventAt(at, {EventKind::Timer, kAnimationTimer, WindowId::Main});
            } else {
                // A close request for the history ends that window only; for MainWindow
                // outside the history it ends the run there.
                w.CloseAt(at, Chance(2) ? WindowId::History : WindowId::Main);
            }
            ++totals_.inputs;
        }
    }

    // A clean that reads the options on its own thread while it works, for a number of the
    // UI thread's passes, or until it is stopped.
    void Clean(Program& p) {
        if (++cleaners_ > 1) twoCleaners_ = true;
        const int options = p.settings.RemoveFoundFolders + p.settings.RemoveTemporaryOfficeFiles;
        LogViewAppendLine(p, u"report");
        std::unique_lock lock(passMutex_);
        working_ = true;
        const long until = passes_ + workPasses_.load();
        while (!p.stopRequested.load() && passes_ < until) {
            if (p.settings.RemoveFoundFolders + p.settings.RemoveTemporaryOfficeFiles != options)
                settingsMoved_ = true;
            seen_ = passes_;
            passSeen_.notify_all();
            passDone_.wait_for(lock, 1ms, [&] { return passes_ != seen_; });
        }
        working_ = false;
        passSeen_.notify_all();
        lock.unlock();
        const bool stopped = p.stopRequested.load();
        --cleaners_;
        if (!stopped) SetUiState(p, ui::Scanned);
    }

    void CheckAll() {
        ++totals_.checks;
        const std::string row = StateTableViolation(program_, tp_.windows);
        ASSERT_EQ(row, "") << "pass " << totals_.passes;
        const FakeControl* box = tp_.windows.Find(ShowHddCheckBox);
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(box->checked, program_.settings.ShowHDD != 0) << "the box shows ShowHDD";
        const auto state = GetUiState(program_);
        const bool cleaning = state == ui::Scanning || state == ui::Scanned;
        if (cleaning && !inClean_) {
            inClean_ = true;
            atCleanStart_ = program_.settings;
            workPasses_ = static_cast<long>(random_() % 60);
            ++totals_.cleans;
        } else if (!cleaning) {
            inClean_ = false;
        }
        if (inClean_) {
            ASSERT_TRUE(SameSettings(program_.settings, atCleanStart_))
                << "settings changed during the clean";
        }
    }

    std::mt19937& random_;
    Totals& totals_;
    TestPlatform tp_;
    Program program_;
    std::int64_t lastMoment_ = 0;
    bool closing_ = false;
    bool gPresent_ = false;
    bool inClean_ = false;
    Settings atCleanStart_;
    std::mutex passMutex_;  // guards the three below
    std::condition_variable passDone_;
    std::condition_variable passSeen_;
    long passes_ = 0;
    long seen_ = 0;
    bool working_ = false;
    std::atomic<long> workPasses_{0};
    std::atomic<int> cleaners_{0};
    std::atomic<int> animators_{0};
    std::atomic<bool> twoCleaners_{false};
    std::atomic<bool> twoAnimators_{false};
    std::atomic<bool> settingsMoved_{false};
};

TEST(InputStorm, TenThousandRandomSequencesKeepTheStateTable) {
    std::mt19937 random(11);
    Totals totals;
    // One watchdog for the whole storm: a sequence that hangs stops it, and a thread per
    // sequence would cost more than the sequence itself on a busy machine.
    Watchdog watchdog(600s, "the input storm");
    const auto start = std::chrono::steady_clock::now();
    for (int sequence = 0; sequence < kSequences; ++sequence) {
        SCOPED_TRACE(sequence);
        StormRun run(random, totals);
        ASSERT_NO_FATAL_FAILURE(run.Run());
        ++totals.sequences;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "input storm: %ld sequences, %ld scheduled inputs, %ld passes, %ld invariant "
        "checks, %ld cleans, %ld history windows, %.1f s\n",
        totals.sequences, totals.inputs, totals.passes, totals.checks, totals.cleans,
        totals.histories, seconds);
    EXPECT_GT(totals.cleans, kSequences / 4) << "the storm reaches cleans";
    EXPECT_GT(totals.histories, kSequences) << "and the history window";
}

}  // namespace
}  // namespace tarvalis::test

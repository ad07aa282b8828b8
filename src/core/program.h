#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/animation_frame.h"
#include "core/animation_tick.h"
#include "core/clean_counters.h"
#include "core/clean_record.h"
#include "core/version.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace tarvalis {

// The texts of UiState.
namespace ui {
inline constexpr std::u16string_view Idle = u"";
inline constexpr std::u16string_view About = u"About";
inline constexpr std::u16string_view Options = u"Options";
inline constexpr std::u16string_view Scanning = u"Scanning";
inline constexpr std::u16string_view Scanned = u"Scanned";
inline constexpr std::u16string_view ScannedUpdated = u"Scanned.Updated";
}  // namespace ui

// A thread of a clean. `ended` is the thread's last act, so the UI thread can test it without
// blocking; a thread that could not be started counts as ended.
struct CleanThread {
    std::thread thread;
    std::atomic<bool> ended{true};
};

// What LogView's line operations need to remember: whether a line stands in the control, and
// an empty line appended to the empty control whose break still waits for the next line.
struct LogViewState {
    bool hasLine = false;
    bool pendingBreak = false;
};

// The process-wide variables, one instance per run of the program (and per test).
struct Program {
    explicit Program(Platform p) : platform(p) {}
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    Platform platform;

    std::mutex sharedLock;   // guards uiState and pendingMediaDrive
    std::u16string uiState;  // one of the ui:: texts
    std::u16string pendingMediaDrive;

    EventKind lastEvent = EventKind::None;  // UI thread only
    int osTier = 100;
    std::u16string currentDrive;  // written once by CleanDrive at its start
    CleanCounters counters;
    Settings settings;
    std::atomic<bool> stopRequested{false};
    AnimationTick animationTick;
    std::vector<AnimationFrame> progressFrames;
    std::int32_t lastFrameIndex = 0;
    std::int32_t driveListCount = 0;
    LogViewState logView;

    CleanThread animator;
    CleanThread cleaner;
    // The thread bodies of a clean; tests may put their own in place.
    std::function<void(Program&)> animatorBody;
    std::function<void(Program&)> cleanBody;
    // Sees every action of a clean on the cleaning thread, for a front end that keeps a record
    // of the run; the window has none.
    std::function<void(const CleanRecord&)> cleanObserver;
};

std::u16string GetUiState(Program& program);
void SetUiState(Program& program, std::u16string_view state);
std::u16string GetPendingMediaDrive(Program& program);
void SetPendingMediaDrive(Program& program, std::u16string_view drive);

// LogView's two operations. Append puts a line break before the text unless the control is
// empty; an empty line appended to the empty control shows only once the next line comes.
void LogViewClear(Program& program);
// Hands one action of a clean to the observer, when there is one.
void RecordCleanAction(Program& program, const CleanRecord& record);
void LogViewAppendLine(Program& program, std::u16string_view line);

}  // namespace tarvalis

/*
 * Drives the main window by queuing fake input and running single passes of the event loop on the
 * test thread, then checks controls, settings, log and heights. Tests that need a clean install
 * their own clean body, which runs on a real worker thread, and often hold it with the fixture's
 * release flag so that the middle of the clean can be inspected. The worker reports Scanned, and
 * later passes turn that into ScannedUpdated, so a test has to keep passing until that state
 * appears. The version tests build their own program or need none.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "animation/progress_animator.h"
#include "app/app_fixture.h"
#include "support/watchdog.h"

namespace tarvalis::test {
namespace {

using namespace std::chrono_literals;

// Versions are matched exactly and not by range: 4.3 on the 9x platform and 4.1 on NT both fall
// through to 100, the same tier as 6.2, 10.0 and a failed version query. The last flag separates
// desktop from server editions, so 5.2 gives 60 when it is true and 65 when it is false. Servers
// 6.0 and 6.1 share 75, while the desktops get 70 and 80.
TEST(OsTier, FollowsTheVersionTable) {
    struct Case {
        const char* name;
        OsVersion version;
        int tier;
    } cases[] = {
        {"NT 3.51", {true, 3, 51, kPlatformWin32Nt, true}, 5},
        {"95", {true, 4, 0, kPlatformWin32Windows, true}, 10},
        {"NT 4.0", {true, 4, 0, kPlatformWin32Nt, true}, 20},
        {"98", {true, 4, 10, kPlatformWin32Windows, true}, 30},
        {"Me", {true, 4, 90, kPlatformWin32Windows, true}, 40},
        {"other 9x", {true, 4, 3, kPlatformWin32Windows, true}, 100},
        {"2000", {true, 5, 0, kPlatformWin32Nt, true}, 50},
        {"XP", {true, 5, 1, kPlatformWin32Nt, true}, 60},
        {"XP x64", {true, 5, 2, kPlatformWin32Nt, true}, 60},
        {"Server 2003", {true, 5, 2, kPlatformWin32Nt, false}, 65},
        {"Vista", {true, 6, 0, kPlatformWin32Nt, true}, 70},
        {"Server 2008", {true, 6, 0, kPlatformWin32Nt, false}, 75},
        {"Server 2008 R2", {true, 6, 1, kPlatformWin32Nt, false}, 75},
        {"7", {true, 6, 1, kPlatformWin32Nt, true}, 80},
        {"8", {true, 6, 2, kPlatformWin32Nt, true}, 100},
        {"10", {true, 10, 0, kPlatformWin32Nt, true}, 100},
        {"NT 4.1", {true, 4, 1, kPlatformWin32Nt, true}, 100},
        {"no version information", {false, 0, 0, 0, true}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ComputeOsTier(c.version), c.tier);
    }
}

// The stored form of the version is 193, and the title puts a point after its first digit, giving
// 1.93.
TEST(MainWindowTitle, IsMadeFromTheVersionCode) {
    EXPECT_EQ(MainWindowTitle(), U("Тарвалис v1.93"));
}

TEST_F(AppTest, StartUpOpensTheWindowWithItsFivePermanentControls) {
    Start();
    EXPECT_TRUE(W().mainOpen);
    EXPECT_EQ(W().mainTitle, U("Тарвалис v1.93"));
    EXPECT_EQ(W().clientWidth, 310);
    EXPECT_EQ(W().clientHeight, 100);
    // An exact comparison, so an extra control such as OpenDriveButton would fail here; the loop
    // below looks up only the ids it expects and could not notice one.
    EXPECT_EQ(W().ControlIds(), (std::vector<int>{5, 6, 7, 13, 16}));
    struct Case {
        int id;
        ControlKind kind;
        int x, y, w, h;
        const char* caption;
    } cases[] = {
        {ShowHddCheckBox, ControlKind::CheckBox, 10, 6, 110, 20, "Показывать HDD"},
        {DriveList, ControlKind::ListBox, 10, 30, 140, 60, ""},
        {OptionsButton, ControlKind::Button, 160, 6, 70, 20, "Опции"},
        {HelpButton, ControlKind::Button, 230, 6, 70, 20, "Помощь"},
        {CureButton, ControlKind::Button, 160, 30, 140, 60, "Вылечить!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const FakeControl* control = W().Find(c.id);
        // Stops the test before the null pointer would be dereferenced in the lines below.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->spec.kind, c.kind);
        EXPECT_EQ(control->spec.x, c.x);
        EXPECT_EQ(control->spec.y, c.y);
        EXPECT_EQ(control->spec.width, c.w);
        EXPECT_EQ(control->spec.height, c.h);
        EXPECT_EQ(control->text, U(c.caption));
    }
    EXPECT_EQ(W().Find(CureButton)->spec.font, FontKind::CureButtonFont);
    EXPECT_EQ(W().Find(HelpButton)->spec.font, FontKind::DefaultGui);
    EXPECT_FALSE(Enabled(CureButton));
    EXPECT_FALSE(W().Find(ShowHddCheckBox)->checked);
    EXPECT_FALSE(W().reducedFlickerErase);
    // Tier 80 belongs to desktop version 6.1 in the table above, so this also pins the default
    // version of the fake platform.
    EXPECT_EQ(program->osTier, 80);
}

TEST_F(AppTest, StartUpLoadsSettingsIntoTheHddBoxAndTheXpEraseIntoTheWindow) {
    // A value other than 0 or 1 shows that the number is kept as stored, while the box is checked
    // for anything that is not zero.
    Seed(u"ShowHDD", u"2");
    // The fixture has already built the program, but the version is read during StartUp, so it can
    // still be changed here. It has to be set before Start.
    tp.system.version = {true, 5, 1, kPlatformWin32Nt, true};
    Start();
    EXPECT_EQ(program->settings.ShowHDD, 2);
    EXPECT_TRUE(W().Find(ShowHddCheckBox)->checked);
    EXPECT_EQ(program->osTier, 60);
    EXPECT_TRUE(W().reducedFlickerErase);
}

// Versions are compared as text, character by character, and not as numbers. "10" is older than
// "193" because 0 sorts before 9 at the second character, whereas "2" counts as newer because 2
// sorts after 1 at the first. "1930" is newer because it continues after the shared "193". A
// missing or empty value counts as older.
TEST(VersionCheck, ShowsTheHistoryOnlyForAnOlderStoredVersion) {
    struct Case {
        const char* stored;  // nullptr: no Version stored
        bool shown;
    } cases[] = {{nullptr, true}, {"", true},   {"192", true},  {"10", true},
                 {"193", false},  {"2", false}, {"1930", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        // A fresh folder, platform and program for each case, since start-up writes the version
        // back and would otherwise decide the next case.
        TempDir dir;
        TestPlatform tp;
        RegistryFileStore store(dir.path());
        if (c.stored) RegistryWriteValue(store, SettingsKey, u"Version", U(c.stored), 1, u".");
        tp.volumes.Set(u'E', kDriveRemovable, true, u"FLASH");
        Program program(tp.Bundle(tp.nullFiles, store));
        bool listEmptyWhileShown = false;
        // The history window waits inside StartUp, so this hook is the only place where the test
        // can look at the program meanwhile. It must also request the close, or StartUp would keep
        // waiting.
        tp.windows.onIdle = [&](FakeWindowSystem& w) {
            if (w.historyOpen) {
                // The drive list has to be still empty here although E: is present: the drives are
                // filled in after the history closes.
                listEmptyWhileShown = w.Find(DriveList)->items.empty();
                w.PushClose(WindowId::History);
            }
        };
        StartUp(program);
        EXPECT_EQ(tp.windows.historyOpenings, c.shown ? 1 : 0);
        EXPECT_EQ(listEmptyWhileShown, c.shown);
        EXPECT_EQ(tp.windows.Find(DriveList)->items, std::vector<std::u16string>{U("FLASH - E:")});
        // Showing the history stores the current version, so it is not shown again at the next
        // start. A version taken as newer is left alone: "1930" stays "1930".
        EXPECT_EQ(RegistryReadValue(store, SettingsKey, u"Version", u""),
                  c.shown || c.stored == nullptr ? U("193") : U(c.stored));
        // The close request for the history must not remain as the last event, where it would look
        // like a request to end the program.
        EXPECT_EQ(program.lastEvent, EventKind::None);
    }
}

TEST_F(AppTest, CureButtonFollowsTheSelectionInEveryState) {
    Start();
    Pass();
    EXPECT_FALSE(Enabled(CureButton));
    AddSelectedDrive();
    EXPECT_TRUE(Enabled(CureButton));

    // Runs on the worker thread. It blocks until the release, so the state stays at Scanning while
    // the test thread looks at the button.
    program->cleanBody = [&](Program& p) {
        while (!release.load()) std::this_thread::sleep_for(1ms);
        SetUiState(p, ui::Scanned);
    };
    Click(CureButton);
    ASSERT_EQ(State(), ui::Scanning);
    EXPECT_EQ(Caption(CureButton), U("Остановить!"));
    EXPECT_TRUE(Enabled(CureButton));
    W().ListRemove(DriveList, 0);  // the selected stick goes away mid-clean
    Pass();
    // The selection alone decides whether the button is enabled, even while its caption offers to
    // stop the clean.
    EXPECT_FALSE(Enabled(CureButton));
    EXPECT_EQ(Caption(CureButton), U("Остановить!"));
    release = true;
    PassUntil([&] { return State() == ui::ScannedUpdated; });
    EXPECT_FALSE(Enabled(CureButton));
}

TEST_F(AppTest, ACleanRunsFromScanningThroughTheHandover) {
    Start();
    AddSelectedDrive();
    // The empty line between the two texts checks that blank lines survive in the middle of the
    // log.
    program->cleanBody = [&](Program& p) {
        LogViewAppendLine(p, u"first");
        while (!release.load()) std::this_thread::sleep_for(1ms);
        LogViewAppendLine(p, u"");
        LogViewAppendLine(p, u"last");
        SetUiState(p, ui::Scanned);
    };
    // A leftover count from an earlier clean, so that the reset at the start of this one can be
    // seen.
    program->counters.virusesRemoved = 7;
    Click(CureButton);

    EXPECT_EQ(State(), ui::Scanning);
    EXPECT_EQ(program->counters.virusesRemoved, 0);
    EXPECT_EQ(W().clientHeight, 248);
    for (int id : {LogView, ProgressLabel, ProgressImage}) EXPECT_TRUE(Has(id)) << id;
    EXPECT_EQ(Caption(ProgressLabel), U("Идёт очистка..."));
    for (int id : {OptionsButton, HelpButton, ShowHddCheckBox}) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_FALSE(Has(OpenDriveButton));
    ASSERT_EQ(W().timers.count(kAnimationTimer), 1u);
    // The timer period is five times the delay of the first frame, so a frame delay of 10 would
    // give 50.
    EXPECT_EQ(W().timers[kAnimationTimer], 5 * program->progressFrames.front().delay);
    const FakeControl* image = W().Find(ProgressImage);
    EXPECT_EQ(image->spec.x, 85);
    EXPECT_EQ(image->spec.y, 220);
    EXPECT_EQ(image->spec.width, program->progressFrames.front().image.width);

    release = true;
    PassUntil([&] { return State() == ui::ScannedUpdated; });
    EXPECT_EQ(W().Lines(LogView), (std::vector<std::u16string>{u"first", u"", u"last"}));
    EXPECT_EQ(W().clientHeight, 248);
    EXPECT_TRUE(Has(OpenDriveButton));
    EXPECT_EQ(Caption(OpenDriveButton), U("Открыть носитель"));
    EXPECT_FALSE(Has(ProgressLabel));
    EXPECT_FALSE(Has(ProgressImage));
    EXPECT_EQ(W().timers.count(kAnimationTimer), 0u);
    EXPECT_EQ(Caption(CureButton), U("Вылечить!"));
    for (int id : {OptionsButton, HelpButton, ShowHddCheckBox}) EXPECT_TRUE(Enabled(id)) << id;
    // The handover waits for both threads, so neither may still be running once ScannedUpdated is
    // visible.
    EXPECT_TRUE(program->animator.ended && program->cleaner.ended);
}

TEST_F(AppTest, ACleanFromTheFinishedStateDoesNotSlide) {
    Start();
    AddSelectedDrive();
    program->cleanBody = [](Program& p) {
        LogViewAppendLine(p, u"report");
        SetUiState(p, ui::Scanned);
    };
    Click(CureButton);
    PassUntil([&] { return State() == ui::ScannedUpdated; });
    // The fake window records each height it is given, so an unchanged count after the next click
    // proves that no slide took place, not merely that the height ended up the same.
    const auto heights = W().heightsSet.size();

    program->cleanBody = [&](Program& p) {
        while (!release.load()) std::this_thread::sleep_for(1ms);
        SetUiState(p, ui::Scanned);
    };
    Click(CureButton);
    EXPECT_EQ(W().heightsSet.size(), heights);
    EXPECT_FALSE(Has(OpenDriveButton));
    EXPECT_TRUE(Has(LogView));
    // The "report" line of the first clean is gone: the log control is kept, but its text is
    // cleared.
    EXPECT_TRUE(W().Lines(LogView).empty());
    EXPECT_TRUE(Has(ProgressLabel));
    EXPECT_TRUE(Has(ProgressImage));
    release = true;
    PassUntil([&] { return State() == ui::ScannedUpdated; });
}

TEST_F(AppTest, ACleanFromAnOpenPanelClosesItFirst) {
    Start();
    AddSelectedDrive();
    Click(HelpButton);
    ASSERT_EQ(W().clientHeight, 390);
    // Drops the heights of the opening slide, so that index 0 is the first step of the closing
    // one.
    W().heightsSet.clear();
    program->cleanBody = [](Program& p) { SetUiState(p, ui::Scanned); };
    Click(CureButton);
    ASSERT_FALSE(W().heightsSet.empty());
    EXPECT_EQ(W().heightsSet.front(), 390);
    // The panel closes by one pixel a step: index 0 is 390, so index 290 is 390 - 290 = 100. Only
    // then does the window grow again, to the 248 of a clean.
    EXPECT_EQ(W().heightsSet[290], 100);
    EXPECT_EQ(W().heightsSet.back(), 248);
    EXPECT_FALSE(Has(HelpText));
    EXPECT_FALSE(Has(HistoryButton));
    PassUntil([&] { return State() == ui::ScannedUpdated; });
}

TEST_F(AppTest, StopEndsTheCleanWithTheInterruptedLines) {
    Start();
    AddSelectedDrive();
    std::atomic<bool> sawStop{false};
    // This body ends without setting Scanned, so the loop itself has to finish the clean and add
    // the interrupted lines. The second wait keeps the worker alive after it has noticed the stop,
    // which separates a requested stop from a completed one.
    program->cleanBody = [&](Program& p) {
        LogViewAppendLine(p, u"report");
        while (!p.stopRequested.load()) std::this_thread::sleep_for(1ms);
        sawStop = true;
        while (!release.load()) std::this_thread::sleep_for(1ms);
    };
    Click(CureButton);
    Click(CureButton);  // stop
    EXPECT_TRUE(program->stopRequested.load());
    PassUntil([&] { return sawStop.load(); });
    // Repeated passes give the loop ample opportunity to leave Scanning too early.
    for (int i = 0; i < 20; ++i) Pass();
    EXPECT_EQ(State(), ui::Scanning);  // the worker has noticed but not yet ended
    EXPECT_EQ(Caption(CureButton), U("Остановить!"));
    Click(CureButton);  // pressing again only sets the flag again
    EXPECT_EQ(State(), ui::Scanning);
    release = true;
    PassUntil([&] { return State() == ui::ScannedUpdated; });
    // The blank line and the message come after what the worker wrote, and appear once although
    // stop was pressed twice.
    EXPECT_EQ(W().Lines(LogView),
              (std::vector<std::u16string>{u"report", u"", U("Процесс лечения прерван.")}));
    EXPECT_EQ(Caption(CureButton), U("Вылечить!"));
    EXPECT_TRUE(Has(OpenDriveButton));
}

TEST_F(AppTest, AWorkerThatFinishedBeforeSeeingTheStopKeepsItsOwnEnding) {
    Start();
    AddSelectedDrive();
    program->cleanBody = [&](Program& p) {
        while (!release.load()) std::this_thread::sleep_for(1ms);
        LogViewAppendLine(p, u"");
        LogViewAppendLine(p, u"done");
        SetUiState(p, ui::Scanned);
    };
    Click(CureButton);
    program->cleanBody = nullptr;
    release = true;
    // Waits by running passes, not by sleeping, because the worker's calls into the window may
    // need the UI thread to proceed.
    PassUntil([&] { return program->cleaner.ended.load(); });
    // The stop arrives only after the worker has finished; nothing is appended for it.
    program->stopRequested = true;
    PassUntil([&] { return State() == ui::ScannedUpdated; });
    // The stop flag alone must not add the interrupted lines; what counts is whether the worker
    // reached its own ending.
    EXPECT_EQ(W().Lines(LogView), (std::vector<std::u16string>{u"", u"done"}));
}

TEST_F(AppTest, CloseDuringACleanEndsBothThreadsWithoutDeadlock) {
    Start();
    AddSelectedDrive();
    program->animatorBody = ProgressAnimator;
    program->cleanBody = [](Program& p) {
        // A worker that writes LogView without pause until it sees the stop.
        for (int i = 0; !p.stopRequested.load(); ++i) LogViewAppendLine(p, u"line");
    };
    Click(CureButton);
    // Lets the worker get well into its writing, so that the close meets calls in progress.
    for (int i = 0; i < 30; ++i) Pass();
    W().PushClose();
    // A deadlock would hang in the loop or in a join, where no expectation could report it, so the
    // watchdog has to exist before both calls.
    Watchdog watchdog(60s, "shutdown during a clean");
    RunEventLoop(*program);
    Shutdown(*program);
    EXPECT_TRUE(program->cleaner.ended.load());
    EXPECT_TRUE(program->animator.ended.load());
    // Ended says that the body has returned; no longer joinable says that Shutdown has also joined
    // the thread.
    EXPECT_FALSE(program->cleaner.thread.joinable());
    EXPECT_FALSE(program->animator.thread.joinable());
}

TEST_F(AppTest, AnAnimatorBlockedOnThePictureCannotDeadlockTheHandover) {
    Start();
    AddSelectedDrive();
    std::atomic<int> changes{0};
    // Changes the picture without waiting for ticks, so it is mostly blocked on the UI thread.
    program->animatorBody = [&](Program& p) {
        // The body leaves only when the stop flag is set, and this test never sets it, so a clean
        // that finishes normally must raise it for the animator too.
        while (!p.stopRequested.load()) {
            p.platform.windows.SetPicture(ProgressImage, p.progressFrames.front().image);
            ++changes;
        }
    };
    // Holding the clean until 50 changes have gone through makes the handover start while the
    // animator is busy with window calls.
    program->cleanBody = [&](Program& p) {
        while (changes.load() < 50) std::this_thread::sleep_for(1ms);
        SetUiState(p, ui::Scanned);
    };
    Watchdog watchdog(60s, "handover");
    Click(CureButton);
    PassUntil([&] { return State() == ui::ScannedUpdated; });
    EXPECT_GE(changes.load(), 50);
}

TEST_F(AppTest, OpenDriveOpensTheDriveOfTheLastCleanAfterTheListChanged) {
    Start();
    AddSelectedDrive();
    program->cleanBody = [](Program& p) {
        // The body replaces the real clean, so it records the drive itself.
        p.currentDrive = u"E:";
        SetUiState(p, ui::Scanned);
    };
    Click(CureButton);
    PassUntil([&] { return State() == ui::ScannedUpdated; });
    tp.volumes.Set(u'F', kDriveRemovable, true, u"OTHER");
    // The numeric form of a Windows device change message announcing an arrival. It is only queued
    // here; the single pass inside the later Click has to get through both this message and the
    // click.
    W().PushMessage({WindowId::Main, 537, 0x8000, 0});
    W().ListRemove(DriveList, 0);
    Click(OpenDriveButton);
    // The drive comes from the record of the clean: E: is opened although its row has just been
    // removed from the list.
    EXPECT_EQ(tp.system.openedDrives, std::vector<std::u16string>{u"E:"});
}

TEST_F(AppTest, EventsOfOtherControlsAreIgnored) {
    Start();
    // The braces turn the control names into int, because the list is deduced and needs one common
    // type with 99. Apart from DriveList, the named controls do not exist in the idle window.
    for (int id : {int{DriveList}, int{LogView}, int{HelpText}, int{ProgressImage}, 99})
        tp.windows.PushEvent({EventKind::Control, id, WindowId::Main});
    // One pass more than the five queued events, so the loop also runs once with nothing left to
    // take.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(Pass());
    EXPECT_EQ(State(), ui::Idle);
    EXPECT_EQ(W().clientHeight, 100);
    EXPECT_TRUE(W().heightsSet.empty());
}

TEST_F(AppTest, ACloseRequestEndsTheLoopAfterItsPass) {
    Start();
    W().PushClose();
    // The pass that takes the close request is itself the one that returns false.
    EXPECT_FALSE(Pass());
    EXPECT_EQ(program->lastEvent, EventKind::Close);
}

TEST_F(AppTest, ShowHddSwitchesFixedDrivesInAndOutAndStoresTheSetting) {
    tp.volumes.Set(u'E', kDriveRemovable, true, u"STICK");
    tp.volumes.Set(u'F', kDriveFixed, true, u"DATA");
    // A second fixed drive that must stay out of the list even when fixed drives are shown: the
    // expected rows below hold F: but not C:.
    tp.volumes.Set(u'C', kDriveFixed, true, u"SYSTEM");
    Start();
    EXPECT_EQ(W().Find(DriveList)->items, std::vector<std::u16string>{u"STICK - E:"});
    Click(ShowHddCheckBox);
    EXPECT_EQ(program->settings.ShowHDD, 1);
    EXPECT_EQ(Stored(u"ShowHDD"), u"1");
    EXPECT_EQ(W().Find(DriveList)->items,
              (std::vector<std::u16string>{u"STICK - E:", u"DATA - F:"}));
    Click(ShowHddCheckBox);
    EXPECT_EQ(program->settings.ShowHDD, 0);
    EXPECT_EQ(Stored(u"ShowHDD"), u"0");
    EXPECT_EQ(W().Find(DriveList)->items, std::vector<std::u16string>{u"STICK - E:"});
}

TEST_F(AppTest, LogViewShowsAnEmptyFirstLineOnlyOnceTheNextLineComes) {
    Start();
    // The log is not one of the permanent controls, so it has to be created before lines can be
    // appended without a clean.
    W().CreateControl(ControlSpecOf(LogView));
    // An empty first line would leave the text as empty as a log with no lines, so it is
    // remembered and written as a leading line break when the next line arrives.
    LogViewAppendLine(*program, u"");
    EXPECT_EQ(W().GetText(LogView), u"");
    LogViewAppendLine(*program, u"x");
    EXPECT_EQ(W().Lines(LogView), (std::vector<std::u16string>{u"", u"x"}));
    LogViewAppendLine(*program, u"y");
    EXPECT_EQ(W().GetText(LogView), u"\nx\ny");
    LogViewClear(*program);
    LogViewAppendLine(*program, u"");
    LogViewClear(*program);  // clearing drops the pending empty line
    LogViewAppendLine(*program, u"z");
    // Had the pending line survived the clear, the text would be a line break followed by z.
    EXPECT_EQ(W().GetText(LogView), u"z");
}

}  // namespace
}  // namespace tarvalis::test

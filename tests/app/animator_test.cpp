/*
 * Tests the thread that steps the progress picture. A raise of animationTick wakes
 * ProgressAnimator, which has the UI thread show the next frame and waits for it; here the test's
 * own thread plays the UI thread by pumping the fake window system. The first tests raise ticks by
 * hand, the AppTest ones let the shell's timer do it during a clean, and the last checks when the
 * picture control is created on different system versions. A thread that may be waiting on the UI
 * must be pumped before it is joined.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "animation/progress_animator.h"
#include "app/app_fixture.h"
#include "support/watchdog.h"

namespace tarvalis::test {
namespace {

using namespace std::chrono_literals;

// The animator alone, on frames whose one pixel tells them apart.
class AnimatorTest : public ::testing::Test {
  protected:
    AnimatorTest() : program(tp.Bundle()) {
        // Frame i has the pixel 0xFF000000 | i, so the low byte that Shown reads is the frame's
        // index.
        for (std::uint32_t i = 0; i < 10; ++i)
            program.progressFrames.push_back({Image{1, 1, {0xFF000000u | i}}, 10});
        program.lastFrameIndex = 9;
        tp.windows.OpenMainWindow(u"", 310, 248);
        tp.windows.CreateControl(ControlSpecOf(ProgressImage));
        // Cleared before the thread starts, so that it cannot overwrite the true the thread sets
        // on its way out.
        program.animator.ended = false;
        program.animator.thread = std::thread([this] {
            ProgressAnimator(program);
            program.animator.ended = true;
        });
    }
    // The stop flag goes up before the raise because the animator acts on it when a tick wakes it.
    // Pumping comes before the join: the animator may still be waiting for this thread to show a
    // picture, and joining first would leave both waiting.
    ~AnimatorTest() override {
        program.stopRequested = true;
        program.animationTick.Raise();
        tp.windows.PumpUntil([this] { return program.animator.ended.load(); });
        program.animator.thread.join();
    }
    // Like Shown, uses the control without a null check, so it may be called only while the
    // picture control exists.
    int Changes() { return tp.windows.Find(ProgressImage)->pictureChanges; }
    std::uint32_t Shown() { return tp.windows.Find(ProgressImage)->picture.pixels.at(0) & 0xFF; }
    // One tick, and the UI thread carries out the change it brings.
    void Tick() {
        // The count is read before the raise, and the wait is for exactly one change more, so the
        // new picture is in place on return.
        const int before = Changes();
        program.animationTick.Raise();
        tp.windows.PumpUntil([&] { return Changes() == before + 1; });
    }
    // Handles the animator's calls for a while, to see that nothing more comes.
    void Settle() {
        const auto until = std::chrono::steady_clock::now() + 100ms;
        tp.windows.PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }

    // Declared before program, which is built from its Bundle and must be destroyed first.
    TestPlatform tp;
    Program program;
    // As the last member it exists before the constructor body starts the thread and until the
    // destructor body has joined it.
    Watchdog watchdog{60s, "animator"};
};

TEST_F(AnimatorTest, EachTickShowsTheNextFrameAndTheLastWrapsToTheFirst) {
    std::vector<std::uint32_t> shown;
    // 23 ticks cover two full rounds and three frames more, so the wrap from 9 to 0 is seen twice.
    for (int i = 0; i < 23; ++i) {
        Tick();
        shown.push_back(Shown());
    }
    const std::vector<std::uint32_t> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1,
                                                 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2};
    EXPECT_EQ(shown, expected);
}

TEST_F(AnimatorTest, RaisesWhileBusyAreKeptAndCountAsOne) {
    program.animationTick.Raise();
    // The animator now waits for the UI thread to show frame 0, so it is not waiting for ticks.
    while (tp.windows.PendingCalls() == 0) std::this_thread::sleep_for(100us);
    // Three raises during the busy spell leave one tick pending, so the total is two changes,
    // frames 0 and 1, and not four.
    program.animationTick.Raise();
    program.animationTick.Raise();
    program.animationTick.Raise();
    tp.windows.PumpUntil([&] { return Changes() == 2; });
    // The wait above ends at the second change; a surplus third would turn up only now.
    Settle();
    EXPECT_EQ(Changes(), 2);
    EXPECT_EQ(Shown(), 1u);
}

TEST_F(AnimatorTest, AStopFreezesThePictureAtTheNextTick) {
    Tick();
    Tick();
    program.stopRequested = true;
    // The flag alone does not wake the animator; this tick does, and it ends without showing frame
    // 2.
    program.animationTick.Raise();
    tp.windows.PumpUntil([&] { return program.animator.ended.load(); });
    Settle();
    EXPECT_EQ(Changes(), 2);
    EXPECT_EQ(Shown(), 1u);
}

TEST_F(AnimatorTest, ATickWithoutThePictureControlStillMovesTheIndexOn) {
    Tick();  // frame 0
    tp.windows.FreeControl(ProgressImage);
    // Tick cannot be used here, as it reads the change count of a control that is gone.
    program.animationTick.Raise();  // frame 1 goes nowhere
    // Gives the animator time to use up this tick. Otherwise the next raise could merge with it
    // and the index would move once instead of twice.
    Settle();
    tp.windows.CreateControl(ControlSpecOf(ProgressImage));
    Tick();
    EXPECT_EQ(Shown(), 2u);
}

TEST(AnimatorOneFrame, ShowsThatFrameOnEveryTick) {
    TestPlatform tp;
    Program program(tp.Bundle());
    program.progressFrames.push_back({Image{1, 1, {0xFF123456u}}, 10});
    // The index wraps from 0 to 0, so the pixels stay the same and the change count is what proves
    // that a tick was handled.
    program.lastFrameIndex = 0;
    tp.windows.OpenMainWindow(u"", 310, 248);
    tp.windows.CreateControl(ControlSpecOf(ProgressImage));
    std::thread animator([&] { ProgressAnimator(program); });
    for (int i = 1; i <= 5; ++i) {
        program.animationTick.Raise();
        tp.windows.PumpUntil([&] { return tp.windows.Find(ProgressImage)->pictureChanges == i; });
        EXPECT_EQ(tp.windows.Find(ProgressImage)->picture.pixels[0], 0xFF123456u);
    }
    program.stopRequested = true;
    program.animationTick.Raise();
    // No pumping is needed before this join: the last change has been carried out, and a stopped
    // animator asks for no other.
    animator.join();
}

// The embedded animation through the whole shell.
TEST_F(AppTest, TheEmbeddedAnimationPlaysAndEachCleanStartsAtItsFirstFrame) {
    Start();
    ASSERT_EQ(program->progressFrames.size(), 10u);
    EXPECT_EQ(program->lastFrameIndex, 9);
    AddSelectedDrive();
    // Holds the clean open until release is set, so the frames can be watched for as long as the
    // checks take.
    program->cleanBody = [&](Program& p) {
        while (!release.load()) std::this_thread::sleep_for(1ms);
        SetUiState(p, ui::Scanned);
    };
    auto frame = [&](int i) {
        return program->progressFrames[static_cast<std::size_t>(i)].image.pixels;
    };
    // Looks the control up anew on every call, because it is removed when a clean ends and created
    // again for the next.
    auto picture = [&] { return W().Find(ProgressImage)->picture.pixels; };
    auto changes = [&] { return W().Find(ProgressImage)->pictureChanges; };

    // The second round shows that the frame index is reset, and does not go on from where the
    // first clean left it.
    for (int clean = 0; clean < 2; ++clean) {
        SCOPED_TRACE(clean);
        release = false;
        Click(CureButton);
        EXPECT_EQ(W().timers[kAnimationTimer], 50);
        EXPECT_EQ(picture(), frame(0));  // created showing the first frame
        EXPECT_EQ(W().Find(ProgressImage)->spec.width, 220);
        EXPECT_EQ(W().Find(ProgressImage)->spec.height, 19);
        // Creating the control may already have counted as a change, so ticks are counted from
        // here.
        const int created = changes();
        PassUntil([&] { return changes() == created + 1; });
        EXPECT_EQ(picture(), frame(0));  // the first tick shows it again
        PassUntil([&] { return changes() == created + 2; });
        EXPECT_EQ(picture(), frame(1));
        PassUntil([&] { return changes() == created + 3; });
        EXPECT_EQ(picture(), frame(2));
        // The clean must be over before the next round, since a click on the same button during a
        // clean means stop.
        release = true;
        PassUntil([&] { return State() == ui::ScannedUpdated; });
    }
}

TEST_F(AppTest, StoppingFreezesTheAnimationUntilTheHandover) {
    Start();
    AddSelectedDrive();
    // Ignores the stop request, which leaves a stretch between the stop and the handover in which
    // the picture must stand still.
    program->cleanBody = [&](Program&) {
        while (!release.load()) std::this_thread::sleep_for(1ms);
    };
    Click(CureButton);
    const int created = W().Find(ProgressImage)->pictureChanges;
    PassUntil([&] { return W().Find(ProgressImage)->pictureChanges == created + 2; });
    Click(CureButton);  // stop
    // The frozen picture is read only after the animator has ended, when no further change can
    // come from it.
    PassUntil([&] { return program->animator.ended.load(); });
    const auto frozen = W().Find(ProgressImage)->picture.pixels;
    const int frozenChanges = W().Find(ProgressImage)->pictureChanges;
    for (int i = 0; i < 50; ++i) Pass();  // ten ticks' worth of passes
    EXPECT_EQ(W().Find(ProgressImage)->pictureChanges, frozenChanges);
    EXPECT_EQ(W().Find(ProgressImage)->picture.pixels, frozen);
    release = true;
    PassUntil([&] { return State() == ui::ScannedUpdated; });
    EXPECT_FALSE(Has(ProgressImage));
}

TEST(PictureOrder, TheXpTierMakesThePictureAfterTheSlideAndTheOthersBefore) {
    struct Case {
        const char* name;
        OsVersion version;
        int heightAtCreation;
    } cases[] = {
        {"XP", {true, 5, 1, kPlatformWin32Nt, true}, 248},
        {"2000", {true, 5, 0, kPlatformWin32Nt, true}, 248},
        {"Server 2003", {true, 5, 2, kPlatformWin32Nt, false}, 100},
        {"Vista", {true, 6, 0, kPlatformWin32Nt, true}, 100},
        {"no version information", {false, 0, 0, 0, true}, 100},
    };
    // The window's height when a control is created tells whether the slide had happened: 100 is
    // before it, 248 after. Versions 5.0 and 5.1 get the picture after the slide, while 5.2, 6.0
    // and an unknown version get it before; the label comes before it in all of them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPlatform tp;
        tp.system.version = c.version;
        Program program(tp.Bundle());
        // Nobody is there to close the history window, so the idle hook posts its close whenever
        // it is open.
        tp.windows.onIdle = [](FakeWindowSystem& w) {
            if (w.historyOpen) w.PushClose(WindowId::History);
        };
        StartUp(program);
        program.cleanBody = [](Program& p) { SetUiState(p, ui::Scanned); };
        tp.windows.ListAppend(DriveList, u"FLASH - E:");
        tp.windows.Select(DriveList, 0);
        tp.windows.PushClick(CureButton);
        EventLoopPass(program);
        EventLoopPass(program);
        // The height was recorded at creation, so the slide that follows does not alter it.
        EXPECT_EQ(tp.windows.heightAtCreation[ProgressImage], c.heightAtCreation);
        EXPECT_EQ(tp.windows.heightAtCreation[ProgressLabel], 100);
        // Bounded, so that a clean that never finishes fails the check below instead of hanging
        // the test.
        for (int i = 0; i < 1000 && GetUiState(program) != ui::ScannedUpdated; ++i)
            EventLoopPass(program);
        EXPECT_EQ(GetUiState(program), ui::ScannedUpdated);
    }
}

}  // namespace
}  // namespace tarvalis::test

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "app/slide_panel.h"
#include "core/controls.h"
#include "support/fake_platform.h"

namespace tarvalis::test {
namespace {

// Replays what a slide did: the height set on each step, and the pauses before it.
struct Step {
    int height;
    std::vector<int> pauses;
};

// Records pauses per step: every SetClientHeight closes a step.
class StepRecorder : public FakeWindowSystem {
  public:
    void Pause(int ms) override {
        FakeWindowSystem::Pause(ms);
        pending_.push_back(ms);
    }
    void SetClientHeight(int height) override {
        FakeWindowSystem::SetClientHeight(height);
        steps.push_back({height, pending_});
        pending_.clear();
    }
    void Repaint() override {
        FakeWindowSystem::Repaint();
        repaintAfterStep.push_back(static_cast<int>(steps.size()));
    }
    std::vector<Step> steps;
    std::vector<int> repaintAfterStep;

  private:
    std::vector<int> pending_;
};

struct SlideCase {
    int travel;
    int threshold;  // the last step without a pause
    int totalPauseMs;
};
constexpr SlideCase kSlides[] = {{115, 99, 92}, {148, 128, 100}, {290, 250, 140}, {0, 0, 30}};

void ExpectSteps(const StepRecorder& w, const SlideCase& c, int start, int direction) {
    ASSERT_EQ(w.steps.size(), static_cast<std::size_t>(c.travel + 1));
    for (int i = 0; i <= c.travel; ++i) {
        SCOPED_TRACE(i);
        const Step& step = w.steps[static_cast<std::size_t>(i)];
        EXPECT_EQ(step.height, start + direction * i);
        std::vector<int> expected;
        if (i > c.threshold) expected.push_back(2);
        if (i > c.travel - 2) expected.push_back(30);
        EXPECT_EQ(step.pauses, expected);
    }
    EXPECT_EQ(std::accumulate(w.pauses.begin(), w.pauses.end(), 0), c.totalPauseMs);
    // Each step repaints before the next one begins.
    std::vector<int> oneRepaintPerStep(w.steps.size());
    std::iota(oneRepaintPerStep.begin(), oneRepaintPerStep.end(), 1);
    EXPECT_EQ(w.repaintAfterStep, oneRepaintPerStep);
}

TEST(SlidePanel, DownGrowsOnePixelAStepAndSlowsDownPastTheThreshold) {
    for (const SlideCase& c : kSlides) {
        SCOPED_TRACE(c.travel);
        StepRecorder w;
        w.OpenMainWindow(u"", 310, 100);
        SlidePanel(w, u"down", c.travel);
        ExpectSteps(w, c, 100, +1);
        EXPECT_EQ(w.clientHeight, 100 + c.travel);
    }
}

TEST(SlidePanel, UpTravelsBackToTheClosedHeightWhateverTheAmount) {
    for (const SlideCase& c : kSlides) {
        for (int amount : {0, 148, -5, 100000}) {
            SCOPED_TRACE(testing::Message() << c.travel << " amount " << amount);
            StepRecorder w;
            w.OpenMainWindow(u"", 310, 100 + c.travel);
            SlidePanel(w, u"up", amount);
            ExpectSteps(w, c, 100 + c.travel, -1);
            EXPECT_EQ(w.clientHeight, 100);
        }
    }
}

TEST(SlidePanel, UpDestroysEveryPanelControlInItsOrder) {
    StepRecorder w;
    w.OpenMainWindow(u"", 310, 248);
    const int panel[] = {
        ProgressLabel,       LogView,       HelpText,           ProgressImage,
        CleaningFrame,       GeneralFrame,  AutoUpdateCheckBox, RemoveOfficeTempCheckBox,
        RemoveFoundCheckBox, HistoryButton, OpenDriveButton};
    for (int id : panel) w.CreateControl(ControlSpecOf(static_cast<ControlId>(id)));
    for (int id : {ShowHddCheckBox, DriveList, OptionsButton, HelpButton, CureButton})
        w.CreateControl(ControlSpecOf(static_cast<ControlId>(id)));
    SlidePanel(w, u"up", 0);
    EXPECT_EQ(w.freed, (std::vector<int>{11, 15, 20, 21, 18, 17, 19, 9, 14, 12, 8}));
    EXPECT_EQ(w.ControlIds(), (std::vector<int>{5, 6, 7, 13, 16}));
}

TEST(SlidePanel, UpAtTheClosedHeightOnlyPausesAndFreesWhatExists) {
    StepRecorder w;
    w.OpenMainWindow(u"", 310, 100);
    w.CreateControl(ControlSpecOf(LogView));
    SlidePanel(w, u"up", 0);
    EXPECT_EQ(w.pauses, std::vector<int>{30});
    EXPECT_EQ(w.heightsSet, std::vector<int>{100});
    EXPECT_EQ(w.freed, std::vector<int>{LogView});
}

TEST(SlidePanel, AnyOtherDirectionDoesNothing) {
    for (const char16_t* direction : {u"", u"Down", u"UP", u"left", u"down "}) {
        StepRecorder w;
        w.OpenMainWindow(u"", 310, 215);
        w.CreateControl(ControlSpecOf(GeneralFrame));
        SlidePanel(w, direction, 50);
        EXPECT_TRUE(w.pauses.empty());
        EXPECT_TRUE(w.heightsSet.empty());
        EXPECT_EQ(w.repaints, 0);
        EXPECT_NE(w.Find(GeneralFrame), nullptr);
    }
}

}  // namespace
}  // namespace tarvalis::test

// Clicks that the user makes while the program is busy (inside a slide, a handler or the
// history window) wait in the queue and meet the window as it is when the loop takes them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/app_fixture.h"
#include "app/state_table.h"

namespace tarvalis::test {
namespace {

using namespace std::chrono_literals;

class QueuedInputTest : public AppTest {
  protected:
    // Options stored and a stick selected; the clean runs until released or stopped.
    void Prepare(std::u16string_view panel) {
        Seed(u"RemoveFoundFolders", u"1");
        Seed(u"RemoveTemporaryOfficeFiles", u"0");
        Seed(u"ShowHDD", u"0");
        Start();
        AddSelectedDrive();
        program->cleanBody = [this](Program& p) {
            LogViewAppendLine(p, u"report");
            while (!release.load() && !p.stopRequested.load()) std::this_thread::sleep_for(1ms);
            if (!p.stopRequested.load()) SetUiState(p, ui::Scanned);
        };
        if (panel == ui::About) Click(HelpButton);
        if (panel == ui::Options) Click(OptionsButton);
        ASSERT_EQ(State(), panel);
    }
    // The first click is taken at once; the others arrive one after the other while the
    // handler it starts is busy, and the loop takes them only after it.
    void Queue(int first, const std::vector<int>& then) {
        W().PushClick(first);
        for (std::size_t i = 0; i < then.size(); ++i)
            W().ClickAt(W().nowMs + 1 + static_cast<int>(i), then[i]);
        PassUntil([&] { return W().Queued() == 0; });
        for (int i = 0; i < 3; ++i) Pass();
    }
    std::u16string StoredSettings() {
        return Stored(u"ShowHDD") + u"," + Stored(u"RemoveFoundFolders") + u"," +
               Stored(u"RemoveTemporaryOfficeFiles") + u"," + Stored(u"CheckUpdate");
    }
};

struct QueuedCase {
    const char* name;
    std::u16string_view from;
    int first;
    std::vector<int> then;
    std::u16string_view state;
    std::vector<int> controls;
    bool stopped;  // a queued press of the cure button stopped the clean
};

const QueuedCase kQueuedCases[] = {
    // The clean disables "Опции" before its click is taken.
    {"HelpCureOptions",
     ui::Idle,
     HelpButton,
     {CureButton, OptionsButton},
     ui::Scanning,
     kCleaningControls,
     false},
    {"OptionsCure", ui::Idle, OptionsButton, {CureButton}, ui::Scanning, kCleaningControls, false},
    {"HelpOptions", ui::Idle, HelpButton, {OptionsButton}, ui::Options, kOptionsControls, false},
    {"HelpHelp", ui::Idle, HelpButton, {HelpButton}, ui::Idle, kPermanentControls, false},
    // The second press of the cure button is the stop, in the state the first one left.
    {"CureCure", ui::Idle, CureButton, {CureButton}, ui::ScannedUpdated, kFinishedControls, true},
    // The clean's slide frees the About panel before its button's click is taken.
    {"CureHistory", ui::About, CureButton, {HistoryButton}, ui::Scanning, kCleaningControls, false},
    {"CureShowHdd",
     ui::Idle,
     CureButton,
     {ShowHddCheckBox},
     ui::Scanning,
     kCleaningControls,
     false},
    {"CureEachOptionBox",
     ui::Options,
     CureButton,
     {RemoveFoundCheckBox, RemoveOfficeTempCheckBox, AutoUpdateCheckBox},
     ui::Scanning,
     kCleaningControls,
     false},
    {"CureHelpOptionsCure",
     ui::Options,
     CureButton,
     {HelpButton, OptionsButton, CureButton},
     ui::ScannedUpdated,
     kFinishedControls,
     true},
};

// Names the case in messages, in place of a dump of its bytes.
void PrintTo(const QueuedCase& c, std::ostream* out) {
    *out << c.name;
}

class QueuedClicks : public QueuedInputTest, public ::testing::WithParamInterface<QueuedCase> {};

TEST_P(QueuedClicks, MeetTheWindowAsItIsWhenTheLoopTakesThem) {
    const QueuedCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Prepare(c.from));
    const std::u16string settingsBefore = StoredSettings();

    Queue(c.first, c.then);
    if (c.stopped) PassUntil([&] { return State() == ui::ScannedUpdated; });
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(W().ControlIds(), c.controls);
    EXPECT_EQ(StateTableViolation(*program, W()), "");
    EXPECT_EQ(W().historyOpenings, 0);
    EXPECT_EQ(StoredSettings(), settingsBefore) << "no setting changed";
    EXPECT_EQ(W().Find(ShowHddCheckBox)->checked, program->settings.ShowHDD != 0);
    EXPECT_EQ(program->settings.RemoveFoundFolders, 1);
    EXPECT_EQ(program->settings.RemoveTemporaryOfficeFiles, 0);
    if (c.stopped) {
        EXPECT_EQ(W().Lines(LogView).back(), U("Процесс лечения прерван."));
    }

    release = true;
    PassUntil([&] {
        const auto s = State();
        return s != ui::Scanning && s != ui::Scanned;
    });
    EXPECT_EQ(StateTableViolation(*program, W()), "");
}

std::string CaseName(const ::testing::TestParamInfo<QueuedCase>& tested) {
    return tested.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, QueuedClicks, ::testing::ValuesIn(kQueuedCases), CaseName);

TEST_F(QueuedInputTest, ClicksOnTheMainWindowWhileTheHistoryIsOpenHaveNoEffect) {
    ASSERT_NO_FATAL_FAILURE(Prepare(ui::About));
    const std::u16string settingsBefore = StoredSettings();
    bool disabledWhileOpen = false;
    W().onIdle = [&](FakeWindowSystem& w) { disabledWhileOpen = w.historyOpen && !w.mainEnabled; };
    // Every MainWindow control the user can reach, a pick in the list, then a close request
    // for MainWindow, which closes the history only.
    W().PushClick(HistoryButton);
    const std::int64_t t = W().nowMs;
    int i = 1;
    for (int id : {ShowHddCheckBox, OptionsButton, HelpButton, CureButton, HistoryButton})
        W().ClickAt(t + i++, id);
    W().SelectAt(t + i++, DriveList, -1);
    W().ClickAt(t + 150, ShowHddCheckBox);  // in a later wait of the history window
    W().CloseAt(t + 300, WindowId::Main);
    ASSERT_TRUE(Pass()) << "the close request ended the history window, not the program";

    EXPECT_TRUE(disabledWhileOpen);
    EXPECT_FALSE(W().historyOpen);
    EXPECT_TRUE(W().mainEnabled);
    EXPECT_EQ(W().historyOpenings, 1);
    EXPECT_EQ(Stored(u"Version"), U("193"));
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(Pass());
    EXPECT_EQ(State(), ui::About);
    EXPECT_EQ(W().ControlIds(), kAboutControls);
    EXPECT_EQ(W().clientHeight, 390);
    EXPECT_FALSE(W().Find(ShowHddCheckBox)->checked);
    EXPECT_EQ(program->settings.ShowHDD, 0);
    EXPECT_EQ(StoredSettings(), settingsBefore);
    EXPECT_EQ(W().ListSelection(DriveList), 0);
    EXPECT_TRUE(program->cleaner.ended.load()) << "no clean was started";
    EXPECT_EQ(W().Queued(), 0u);
}

TEST_F(QueuedInputTest, OnlyTheClickQueuedBehindTheCloseRequestActsAfterTheHistory) {
    // Clicks that come after the close request reach MainWindow once it is enabled again.
    ASSERT_NO_FATAL_FAILURE(Prepare(ui::About));
    W().PushClick(HistoryButton);
    W().CloseAt(W().nowMs + 5, WindowId::History);
    W().ClickAt(W().nowMs + 6, OptionsButton);
    Pass();
    EXPECT_FALSE(W().historyOpen);
    Pass();
    EXPECT_EQ(State(), ui::Options);
    EXPECT_EQ(W().ControlIds(), kOptionsControls);
}

}  // namespace
}  // namespace tarvalis::test

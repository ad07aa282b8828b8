#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/state_table.h"
#include "resources/resources.h"

namespace tarvalis::test {
namespace {

TEST_F(AppTest, PanelTogglesFollowTheStateTable) {
    Start();
    AddSelectedDrive();
    struct Row {
        const char* name;
        int button;
        std::u16string_view to;
        int height;
        std::vector<int> controls;
    } rows[] = {
        {"Idle, help", HelpButton, ui::About, 390, kAboutControls},
        {"About, help", HelpButton, ui::Idle, 100, kPermanentControls},
        {"Idle, options", OptionsButton, ui::Options, 215, kOptionsControls},
        {"Options, options", OptionsButton, ui::Idle, 100, kPermanentControls},
        {"Idle, help again", HelpButton, ui::About, 390, kAboutControls},
        {"About, options", OptionsButton, ui::Options, 215, kOptionsControls},
        {"Options, help", HelpButton, ui::About, 390, kAboutControls},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        W().heightsSet.clear();
        Click(row.button);
        EXPECT_EQ(State(), row.to);
        EXPECT_EQ(W().clientHeight, row.height);
        EXPECT_EQ(W().ControlIds(), row.controls);
    }
}

TEST_F(AppTest, FromTheFinishedStateAPanelReplacesTheReport) {
    Start();
    AddSelectedDrive();
    program->cleanBody = [](Program& p) { SetUiState(p, ui::Scanned); };
    Click(CureButton);
    PassUntil([&] { return State() == ui::ScannedUpdated; });
    Click(OptionsButton);
    EXPECT_EQ(State(), ui::Options);
    EXPECT_EQ(W().clientHeight, 215);
    EXPECT_EQ(W().ControlIds(), kOptionsControls);

    Click(CureButton);
    PassUntil([&] { return State() == ui::ScannedUpdated; });
    W().heightsSet.clear();
    Click(HelpButton);
    EXPECT_EQ(State(), ui::About);
    EXPECT_EQ(W().heightsSet.front(), 248);
    EXPECT_EQ(W().heightsSet[148], 100);
    EXPECT_EQ(W().clientHeight, 390);
    EXPECT_EQ(W().ControlIds(), kAboutControls);
}

TEST_F(AppTest, TheAboutPanelShowsTheHelpDocument) {
    Start();
    Click(HelpButton);
    const FakeControl* help = W().Find(HelpText);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->spec.kind, ControlKind::RichEdit);
    EXPECT_TRUE(help->spec.readOnly);
    EXPECT_EQ(help->spec.height, 260);
    EXPECT_EQ(help->rtf, std::string(HelpDocument()));
    EXPECT_EQ(Caption(HistoryButton), U("История изменений"));
}

TEST_F(AppTest, TheOptionsPanelShowsTheSettingsAsTheyAreNow) {
    Seed(u"CheckUpdate", u"1");
    Seed(u"RemoveFoundFolders", u"2");
    Start();
    Click(OptionsButton);
    EXPECT_TRUE(W().Find(AutoUpdateCheckBox)->checked);
    EXPECT_FALSE(Enabled(AutoUpdateCheckBox));
    EXPECT_TRUE(W().Find(RemoveFoundCheckBox)->checked);  // 2 is not 0
    EXPECT_FALSE(W().Find(RemoveOfficeTempCheckBox)->checked);
    EXPECT_EQ(Caption(GeneralFrame), U("Общие"));
    EXPECT_EQ(Caption(CleaningFrame), U("Очистка"));
    EXPECT_EQ(Caption(AutoUpdateCheckBox), U("Обновлять программу через Интернет"));
    EXPECT_EQ(Caption(RemoveFoundCheckBox), U("Удалять папки FOUND.000"));
    EXPECT_EQ(Caption(RemoveOfficeTempCheckBox), U("Удалять временные файлы MS Office"));

    Click(RemoveOfficeTempCheckBox);
    EXPECT_EQ(program->settings.RemoveTemporaryOfficeFiles, 1);
    EXPECT_EQ(Stored(u"RemoveTemporaryOfficeFiles"), u"1");
    Click(RemoveFoundCheckBox);
    EXPECT_EQ(program->settings.RemoveFoundFolders, 0);
    EXPECT_EQ(Stored(u"RemoveFoundFolders"), u"0");
    Click(AutoUpdateCheckBox);  // disabled: the click is lost
    EXPECT_EQ(Stored(u"CheckUpdate"), u"1");
    EXPECT_TRUE(W().Find(AutoUpdateCheckBox)->checked);

    Click(OptionsButton);
    Click(OptionsButton);
    EXPECT_TRUE(W().Find(RemoveOfficeTempCheckBox)->checked);
    EXPECT_FALSE(W().Find(RemoveFoundCheckBox)->checked);
}

TEST_F(AppTest, TheHistoryWindowIsModalAndStoresTheVersionWhenClosed) {
    SeedVersion(u"193");
    StartUp(*program);
    Click(HelpButton);
    int passesInHistory = 0;
    W().onIdle = [&](FakeWindowSystem& w) {
        if (!w.historyOpen) return;
        if (passesInHistory++ == 0) {
            const FakeControl* text = w.Find(HistoryText);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->window, WindowId::History);
            EXPECT_FALSE(text->spec.readOnly);
            EXPECT_EQ(text->rtf, std::string(HistoryDocument()));
            w.SetControlText(HistoryText, u"typed by the user");
            // Clicks on MainWindow while the history is open go nowhere.
            w.PushClick(OptionsButton);
            w.PushClick(HelpButton);
            // A close request for MainWindow closes the history only.
            w.PushClose(WindowId::Main);
        }
    };
    SeedVersion(u"100");
    Click(HistoryButton);
    EXPECT_FALSE(W().historyOpen);
    EXPECT_EQ(W().historyTitle, U("История изменений"));
    EXPECT_EQ(Stored(u"Version"), u"193");
    EXPECT_EQ(program->lastEvent, EventKind::None);
    EXPECT_EQ(State(), ui::About);
    EXPECT_FALSE(Has(HistoryText));
    // The program runs on, and the dropped clicks have no effect afterwards either.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(Pass());
    EXPECT_EQ(State(), ui::About);
    EXPECT_EQ(W().clientHeight, 390);

    W().onIdle = [](FakeWindowSystem& w) {
        if (w.historyOpen) {
            EXPECT_EQ(w.Find(HistoryText)->text, u"");  // the edits are gone
            w.PushClose(WindowId::History);
        }
    };
    Click(HistoryButton);
    EXPECT_EQ(W().historyOpenings, 2);
}

TEST_F(AppTest, TheHistoryWaitsAtMostAHundredMillisecondsAtATime) {
    SeedVersion(u"");
    int idle = 0;
    W().onIdle = [&](FakeWindowSystem& w) {
        if (w.historyOpen && ++idle == 3) w.PushClose(WindowId::History);
    };
    StartUp(*program);
    ASSERT_GE(W().waitTimeouts.size(), 3u);
    for (int t : W().waitTimeouts) EXPECT_EQ(t, 100);
}

}  // namespace
}  // namespace tarvalis::test

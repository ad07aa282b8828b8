// The Qt front end by keyboard alone: key events go through the X server (xdotool, by XTest)
// to the window that the window manager has focused. Tab and Shift+Tab move the focus through
// the main window's controls and pass over disabled ones, an arrow key picks the stick, Space
// presses the focused button.
#include <sys/xattr.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "core/controls.h"
#include "core/program.h"
#include "platform/linux/drive_map.h"
#include "platform/linux/linux_file_system.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/linux_volumes.h"
#include "platform/linux/registry_file_store.h"
#include "platform/qt/qt_window_system.h"
#include "qt/qt_program_fixture.h"
#include "support/pass_until.h"
#include "support/temp_dir.h"
#include "support/watchdog.h"
#include "text/text.h"

namespace tarvalis {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class QtKeyboard : public test::QtProgramTest<> {
  protected:
    void SetUp() override {
        if (std::system("command -v xdotool >/dev/null") != 0)
            GTEST_SKIP() << "xdotool is needed to send keys through the X server";
        fs::create_directories(stick);
        // Thousands of hidden root files keep the clean running long enough to move about.
        for (int i = 0; i < 3000; ++i) {
            const fs::path file = stick / ("скрытый" + std::to_string(i) + ".txt");
            std::ofstream(file) << "x";
            ASSERT_EQ(::lsetxattr(file.c_str(), "user.DOSATTRIB", "0x2", 3, 0), 0) << file;
        }
        MakeProgram();
    }
    void TearDown() override {
        if (program) Shutdown(*program);
        ReleaseProgram();
    }

    bool PassUntil(const std::function<bool()>& condition, std::chrono::seconds within = 30s) {
        return test::PassUntil(*program, condition, within);
    }
    // One key (as xdotool names it) through the X server to the focused window.
    void Key(const std::string& key) {
        ASSERT_EQ(std::system(("xdotool key --clearmodifiers " + key).c_str()), 0) << key;
    }
    int Focused() {
        QWidget* focus = QApplication::focusWidget();
        for (int id : {ShowHddCheckBox, DriveList, OptionsButton, HelpButton, CureButton, LogView,
                       OpenDriveButton})
            if (focus != nullptr && windows->ControlWidget(id) == focus) return id;
        return focus == nullptr ? 0 : -1;
    }
    void Expect(const std::string& key, int id) {
        const int before = Focused();
        Key(key);
        EXPECT_TRUE(PassUntil([&] { return Focused() == id; }, 30s))
            << key << " from " << before << " to " << id << ", but at " << Focused();
    }
    int Selected() { return windows->ListSelection(DriveList); }
    std::u16string Caption(int id) {
        auto* button = qobject_cast<QPushButton*>(windows->ControlWidget(id));
        return button != nullptr ? button->text().toStdU16String() : std::u16string();
    }
};

TEST_F(QtKeyboard, TabArrowAndSpaceCleanAStick) {
    test::Watchdog watchdog(100s, "keyboard");
    ASSERT_NO_FATAL_FAILURE(StartUpToTheMainWindow());

    // From start-up Tab reaches the list, past the check box before it.
    // (Qt may already have put the focus on the check box when the window became active.)
    const int start = Focused();
    Key("Tab");
    ASSERT_TRUE(PassUntil([&] { return Focused() != start; }));
    if (Focused() != DriveList) {
        ASSERT_EQ(Focused(), ShowHddCheckBox);
        Expect("Tab", DriveList);
    }
    ASSERT_EQ(Focused(), DriveList);

    // An arrow key picks the stick, which enables the cure button.
    Key("Down");
    ASSERT_TRUE(PassUntil([&] { return Selected() == 0; }));
    ASSERT_TRUE(PassUntil([&] { return windows->ControlWidget(CureButton)->isEnabled(); }));

    // Tab walks on through the two small buttons to "Вылечить!", and Space starts the clean.
    Expect("Tab", OptionsButton);
    Expect("Tab", HelpButton);
    Expect("Tab", CureButton);
    EXPECT_EQ(Caption(CureButton), Utf8ToUtf16("Вылечить!"));
    Key("space");
    ASSERT_TRUE(PassUntil([&] { return GetUiState(*program) == ui::Scanning; }));

    // During the clean the small buttons and the check box are disabled: Shift+Tab goes from
    // the stop button straight back to the list, and Tab straight on to the stop button.
    ASSERT_FALSE(windows->ControlWidget(HelpButton)->isEnabled());
    Expect("shift+Tab", DriveList);
    Expect("Tab", CureButton);
    EXPECT_EQ(Selected(), 0);
    ASSERT_EQ(GetUiState(*program), ui::Scanning) << "the clean ended before the keys were in";
    Key("space");  // stop
    ASSERT_TRUE(PassUntil([&] { return GetUiState(*program) == ui::ScannedUpdated; }, 60s));
    EXPECT_EQ(windows->GetText(LogView).substr(windows->GetText(LogView).rfind(u'\n') + 1),
              Utf8ToUtf16("Процесс лечения прерван."));

    // Everything enabled again: Shift+Tab walks back through every control.
    ASSERT_TRUE(windows->ControlWidget(HelpButton)->isEnabled());
    ASSERT_EQ(Focused(), CureButton);
    Expect("shift+Tab", HelpButton);
    Expect("shift+Tab", OptionsButton);
    Expect("shift+Tab", DriveList);
    Expect("shift+Tab", ShowHddCheckBox);
}

}  // namespace
}  // namespace tarvalis

// The Linux program's windows on a real X server with a window manager, clicked through the X
// server as a user clicks: input that comes while the UI thread is busy in a slide waits, and
// meets the window as it is once the loop takes it.
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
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
#include "support/text_print.h"
#include "support/watchdog.h"
#include "x_server.h"

namespace tarvalis {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::U;

// The window system with one hook: an armed pause of a slide first runs the test's input,
// so that it reaches the X server while the UI thread is busy and handles nothing.
class BusyWindows : public QtWindowSystem {
  public:
    void Pause(int ms) override {
        if (duringPause) {
            auto input = std::move(duringPause);
            duringPause = nullptr;
            input();
        }
        QtWindowSystem::Pause(ms);
    }
    std::function<void()> duringPause;
};

bool Shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

QPoint CentreOf(QWidget* widget) {
    return widget->mapToGlobal(widget->rect().center());
}

class Desktop : public test::QtProgramTest<BusyWindows> {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server (with_desktop.sh)";
        // Executables of the size the sweep reads keep a clean busy for a while.
        for (int d = 0; d < 60; ++d) {
            const fs::path folder = stick / "archive" / std::to_string(d);
            fs::create_directories(folder);
            for (int f = 0; f < 150; ++f) {
                const fs::path file = folder / (std::to_string(f) + ".exe");
                std::ofstream(file).close();
                fs::resize_file(file, 13000);
            }
        }
        MakeProgram();
    }
    void TearDown() override { ReleaseProgram(); }

    void StoreSetting(std::u16string_view name, std::u16string_view value) {
        RegKey key = kNoKey;
        ASSERT_EQ(registry->CreateKeyEx(kHkeyCurrentUser, u"SOFTWARE\\Orvenic\\Vorlenta", 0,
                                        kKeyAllAccess, &key),
                  kErrorSuccess);
        std::u16string data(value);
        registry->SetValueEx(key, name, kRegSz, reinterpret_cast<const std::uint8_t*>(data.c_str()),
                             static_cast<std::uint32_t>((data.size() + 1) * 2));
        registry->CloseKey(key);
    }
    std::string Stored() {
        std::ifstream in(temp.path() / "config" / "HKEY_CURRENT_USER.reg", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool PassUntil(const std::function<bool()>& condition, std::chrono::seconds within = 30s) {
        return test::PassUntil(*program, condition, within);
    }
    // Passes for a while, each checked.
    void PassFor(std::chrono::milliseconds span, const std::function<void()>& check) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            ASSERT_TRUE(EventLoopPass(*program));
            check();
            if (::testing::Test::HasFailure()) return;
        }
    }
    // A left click through the X server at a point of the screen. xdotool's --sync waits for
    // the pointer to move, which it never does when it is at the point already (15 s, then
    // xdotool gives up): there, the click alone.
    bool ClickAt(QPoint screen) {
        if (x.Pointer() == screen) return Shell("xdotool click 1");
        return Shell("xdotool mousemove --sync " + std::to_string(screen.x()) + " " +
                     std::to_string(screen.y()) + " click 1");
    }
    QWidget* Widget(int id) { return windows->ControlWidget(id); }
    QWidget* Main() { return windows->WindowWidget(WindowId::Main); }
    std::u16string State() { return GetUiState(*program); }

    test::XServer x;

    // Started with the history seen, framed by the window manager and centred with its frame,
    // the stick selected by a real click.
    void StartFramed() {
        ASSERT_TRUE(x.Connected()) << "no X server of the test's own";
        StoreSetting(u"Version", u"193");
        StartUp(*program);
        const auto window = static_cast<std::uint32_t>(Main()->winId());
        // The window manager's word, from the server: a frame around the window, mapped.
        ASSERT_TRUE(PassUntil([&] { return x.Placement(window).framed; }, 30s))
            << "the window manager framed the window: " << x.Placement(window).Describe();
        // Then the program's centring, done once it sees the frame, and Qt's view of the window
        // caught up with the server's, which the clicks below aim by.
        ASSERT_TRUE(PassUntil([&] { return Settled(window); }, 30s))
            << "the framed window was centred: " << x.Placement(window).Describe() << "; Qt has "
            << Rect(Main()->frameGeometry()) << ", its window "
            << Rect(Main()->windowHandle()->frameGeometry()) << ", client at "
            << Rect(QRect(Main()->mapToGlobal(QPoint()), Main()->size()));
        auto* list = qobject_cast<QListWidget*>(Widget(DriveList));
        ASSERT_EQ(list->count(), 1);
        const QRect item = list->visualItemRect(list->item(0));
        ASSERT_TRUE(ClickAt(list->viewport()->mapToGlobal(item.center())));
        ASSERT_TRUE(PassUntil([&] { return Widget(CureButton)->isEnabled(); }))
            << "the click reached the list";
    }
    static bool Centred(const QRect& frame) {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        return std::abs((frame.left() - area.left()) - (area.right() - frame.right())) <= 1 &&
               std::abs((frame.top() - area.top()) - (area.bottom() - frame.bottom())) <= 1;
    }
    bool Settled(std::uint32_t window) {
        const test::XPlacement placed = x.Placement(window);
        return placed.framed && Centred(placed.frame) && Main()->frameGeometry() == placed.frame &&
               Main()->mapToGlobal(QPoint()) == placed.client;
    }
    static std::string Rect(const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
               std::to_string(r.width()) + "x" + std::to_string(r.height());
    }
    // Alt+F4 through the window manager: its close request ends the loop, and the program
    // with its threads. (How fast is the benchmarks' business; the deadline only ends a hang.)
    void CloseByWindowManager() {
        // The window manager sends Alt+F4's close to the window it has focused.
        ASSERT_TRUE(PassUntil([&] { return QApplication::activeWindow() == Main(); }))
            << "MainWindow has the focus";
        ASSERT_TRUE(Shell("xdotool key --clearmodifiers alt+F4"));
        const auto end = std::chrono::steady_clock::now() + 30s;
        bool closed = false;
        while (!closed && std::chrono::steady_clock::now() < end) closed = !EventLoopPass(*program);
        ASSERT_TRUE(closed) << "no close request within 30 s";
        Shutdown(*program);
        EXPECT_TRUE(program->cleaner.ended.load());
        EXPECT_TRUE(program->animator.ended.load());
    }
};

TEST_F(Desktop, TheWindowIsCentredWithItsFrame) {
    test::Watchdog watchdog(150s, "centring");
    ASSERT_NO_FATAL_FAILURE(StartFramed());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = Main()->frameGeometry();
    EXPECT_GT(frame.height(), Main()->height()) << "a title bar";
    EXPECT_LE(std::abs((frame.left() - area.left()) - (area.right() - frame.right())), 1)
        << frame.left() << " " << frame.right();
    EXPECT_LE(std::abs((frame.top() - area.top()) - (area.bottom() - frame.bottom())), 1)
        << frame.top() << " " << frame.bottom();
}

TEST_F(Desktop, ClicksDuringASlideMeetTheWindowAsTheLoopFindsIt) {
    test::Watchdog watchdog(240s, "clicks during a slide");
    ASSERT_NO_FATAL_FAILURE(StartFramed());
    const std::string storedBefore = Stored();
    // "Помощь", and while its panel slides open, "Вылечить!", "Опции" and "Показывать HDD".
    const QPoint cure = CentreOf(Widget(CureButton));
    const QPoint options = CentreOf(Widget(OptionsButton));
    const QPoint showHdd = Widget(ShowHddCheckBox)->mapToGlobal(QPoint(6, 10));
    bool sent = false;
    windows->duringPause = [&] { sent = ClickAt(cure) && ClickAt(options) && ClickAt(showHdd); };
    ASSERT_TRUE(ClickAt(CentreOf(Widget(HelpButton))));
    ASSERT_TRUE(PassUntil([&] { return State() == ui::About; }));
    ASSERT_TRUE(sent) << "the clicks came during the slide";

    // The clean started from the About panel; "Опции" was disabled by then.
    ASSERT_TRUE(PassUntil([&] { return State() == ui::Scanning; }));
    EXPECT_EQ(windows->GetText(CureButton), U("Остановить!"));
    PassFor(300ms, [&] {
        const auto state = State();
        ASSERT_TRUE(state == ui::Scanning || state == ui::ScannedUpdated) << test::N(state);
        ASSERT_FALSE(windows->ControlExists(RemoveFoundCheckBox)) << "no Options panel";
        ASSERT_FALSE(windows->ControlExists(HelpText));
        ASSERT_EQ(Widget(OptionsButton)->isEnabled(), state == ui::ScannedUpdated);
    });
    // The window manager's word on the size may lag a pass or two behind the slide's last.
    EXPECT_TRUE(PassUntil([&] { return windows->ClientHeight() == 248; }, 30s))
        << windows->ClientHeight();
    EXPECT_TRUE(windows->ControlExists(LogView));
    EXPECT_EQ(Stored(), storedBefore) << "no setting was written";
    // The box was disabled when its click was taken, so it still shows the setting.
    EXPECT_FALSE(qobject_cast<QCheckBox*>(Widget(ShowHddCheckBox))->isChecked());
    EXPECT_EQ(program->settings.ShowHDD, 0);

    // A press during the clean is the stop (unless the clean ends first); one after it starts
    // a new clean.
    const bool running = State() == ui::Scanning;
    ASSERT_TRUE(ClickAt(cure));
    if (running) {
        ASSERT_TRUE(PassUntil([&] { return State() == ui::ScannedUpdated; }, 60s));
        const std::u16string log = windows->GetText(LogView);
        const std::u16string last = log.substr(log.rfind(u'\n') + 1);
        EXPECT_TRUE(last == U("Процесс лечения прерван.") || last.rfind(U("Готово!"), 0) == 0)
            << test::N(last);
        ASSERT_TRUE(ClickAt(cure));
    }
    ASSERT_TRUE(PassUntil([&] { return State() == ui::Scanning; }));
    CloseByWindowManager();
}

TEST_F(Desktop, TheHistoryWindowKeepsClicksFromTheMainWindow) {
    test::Watchdog watchdog(240s, "modal history");
    ASSERT_NO_FATAL_FAILURE(StartFramed());
    ASSERT_TRUE(ClickAt(CentreOf(Widget(HelpButton))));
    ASSERT_TRUE(PassUntil([&] { return State() == ui::About; }));
    const QPoint showHdd = Widget(ShowHddCheckBox)->mapToGlobal(QPoint(6, 10));
    const QPoint options = CentreOf(Widget(OptionsButton));
    const std::string storedBefore = Stored();

    // While the history is open, a user clicks "Показывать HDD" and "Опции" of MainWindow, then
    // closes MainWindow, which closes the history only.
    bool mainDisabled = false;
    bool clicked = false;
    windows->duringPause = nullptr;
    QTimer user;
    int step = 0;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* history = windows->WindowWidget(WindowId::History);
        if (!history || !history->isVisible()) return;
        if (step++ == 3) {
            mainDisabled = !Main()->isEnabled();
            clicked = ClickAt(showHdd) && ClickAt(options);
        } else if (step == 8) {
            Main()->close();
        }
    });
    user.start(50);
    ASSERT_TRUE(ClickAt(CentreOf(Widget(HistoryButton))));
    ASSERT_TRUE(PassUntil([&] { return step >= 8 && !windows->WindowWidget(WindowId::History); }));
    user.stop();
    EXPECT_TRUE(mainDisabled);
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(PassUntil([&] { return QApplication::activeWindow() == Main(); }))
        << "MainWindow is active again, as an owner is once its owned window has gone";
    PassFor(500ms, [] {});
    EXPECT_TRUE(Main()->isEnabled());
    EXPECT_EQ(State(), ui::About);
    EXPECT_FALSE(qobject_cast<QCheckBox*>(Widget(ShowHddCheckBox))->isChecked());
    EXPECT_EQ(program->settings.ShowHDD, 0);
    EXPECT_EQ(windows->ClientHeight(), 390);
    const std::string stored = Stored();
    EXPECT_EQ(stored.find(std::string("S\0h\0o\0w\0H\0D\0D", 13)), std::string::npos)
        << "ShowHDD was not stored";
    CloseByWindowManager();
}

}  // namespace
}  // namespace tarvalis

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

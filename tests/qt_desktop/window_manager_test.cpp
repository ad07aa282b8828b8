// What the window manager is asked for, read back from the X server (xprop): the windows
// offer no minimise, maximise or resize, and a window grown by a panel stays inside the work
// area that openbox computes from a panel's reserved strip.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/controls.h"
#include "platform/qt/qt_window_system.h"

namespace tarvalis {
namespace {

using namespace std::chrono_literals;

std::string Output(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) out += buffer.data();
    return out;
}

class WindowManager : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server (with_desktop.sh)";
        if (std::system("command -v xprop >/dev/null") != 0) GTEST_SKIP() << "xprop is missing";
    }
    bool PassUntil(const std::function<bool()>& condition, std::chrono::seconds within = 20s) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            windows.WaitEvent(20);
        }
        return true;
    }
    std::string Property(QWidget* window, const char* name) {
        return Output("xprop -id " + std::to_string(window->winId()) + " " + name);
    }
    // The window manager has framed the window once it tells the frame's extents.
    bool Framed(QWidget* window) {
        return Property(window, "_NET_FRAME_EXTENTS").find(" = ") != std::string::npos;
    }

    QtWindowSystem windows;
};

// _MOTIF_WM_HINTS = flags, functions, decorations, input mode, status.
constexpr unsigned long kFunctionMinimise = 0x8, kFunctionMaximise = 0x10;
constexpr unsigned long kDecorMinimise = 0x20, kDecorMaximise = 0x40;

TEST_F(WindowManager, TheWindowsAskForACloseBoxAndNothingToResizeOrMinimise) {
    ASSERT_TRUE(windows.OpenMainWindow(u"Тарвалис v1.93", kMainClientWidth, kClosedHeight));
    ASSERT_TRUE(
        windows.OpenHistoryWindow(u"История изменений", kHistoryClientWidth, kHistoryClientHeight));
    for (WindowId id : {WindowId::Main, WindowId::History}) {
        QWidget* window = windows.WindowWidget(id);
        SCOPED_TRACE(window->windowTitle().toStdString());
        ASSERT_TRUE(PassUntil([&] { return Framed(window); }));
        const std::string motif = Property(window, "_MOTIF_WM_HINTS");
        unsigned long flags = 0, functions = 0, decorations = 0;
        ASSERT_EQ(std::sscanf(motif.c_str() + motif.find(" = ") + 3, "%lx, %lx, %lx", &flags,
                              &functions, &decorations),
                  3)
            << motif;
        // Qt always adds the resize function; the fixed size is what keeps resizing off (no
        // resize action below).
        EXPECT_EQ(functions & (kFunctionMinimise | kFunctionMaximise), 0u) << motif;
        EXPECT_EQ(decorations & (kDecorMinimise | kDecorMaximise), 0u) << motif;
        const std::string allowed = Property(window, "_NET_WM_ALLOWED_ACTIONS");
        std::printf("%s", allowed.c_str());
        EXPECT_NE(allowed.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << allowed;
        for (const char* action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                                   "_NET_WM_ACTION_RESIZE"})
            EXPECT_EQ(allowed.find(action), std::string::npos) << action << " in " << allowed;
        // Openbox keeps its own minimise button on every normal window whatever the hints say
        // ("dont let mwm hints kill any buttons" in its source), so its minimise action is not
        // asserted on.
    }
    windows.CloseHistoryWindow();
}

TEST_F(WindowManager, AGrownWindowStaysAboveAPanelAtTheBottomOfTheScreen) {
    // A 40-pixel panel along the bottom edge, as a desktop's taskbar reserves it.
    QWidget panel(nullptr, Qt::Window | Qt::FramelessWindowHint);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    panel.setGeometry(0, screen.height() - 40, screen.width(), 40);
    panel.show();
    const std::string id = std::to_string(panel.winId());
    ASSERT_EQ(std::system(("xprop -id " + id +
                           " -f _NET_WM_STRUT_PARTIAL 32c -set _NET_WM_STRUT_PARTIAL "
                           "'0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, " +
                           std::to_string(screen.width() - 1) + "'")
                              .c_str()),
              0);
    ASSERT_TRUE(PassUntil([&] {
        return QGuiApplication::primaryScreen()->availableGeometry().height() ==
               screen.height() - 40;
    })) << Output("xprop -root _NET_WORKAREA");
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();

    ASSERT_TRUE(windows.OpenMainWindow(u"Тарвалис v1.93", kMainClientWidth, kClosedHeight));
    QWidget* main = windows.WindowWidget(WindowId::Main);
    ASSERT_TRUE(
        PassUntil([&] { return Framed(main) && main->frameGeometry() != main->geometry(); }));
    // The first framing centres the window once more (in a wait); only then is it dragged.
    for (int i = 0; i < 20; ++i) windows.WaitEvent(10);
    // Low on the screen, as a user may have dragged it.
    main->move(main->frameGeometry().left(), area.bottom() - main->frameGeometry().height() - 10);
    ASSERT_TRUE(PassUntil([&] { return main->frameGeometry().bottom() > area.bottom() - 60; }))
        << main->frameGeometry().bottom() << " against " << area.bottom();
    for (int height = kClosedHeight; height <= 390; height += 10) windows.SetClientHeight(height);
    // Where the X server has it (the client area; the frame's bottom border is 1 pixel):
    // inside the area, its bottom on the panel's edge.
    auto clientBottom = [&] {
        const std::string info = Output("xwininfo -id " + std::to_string(main->winId()));
        int y = 0, height = 0;
        const auto at = info.find("Absolute upper-left Y:");
        const auto tall = info.find("Height:");
        if (at == std::string::npos || tall == std::string::npos) return -1;
        std::sscanf(info.c_str() + at, "Absolute upper-left Y: %d", &y);
        std::sscanf(info.c_str() + tall, "Height: %d", &height);
        return height == 390 ? y + height : -1;
    };
    EXPECT_TRUE(PassUntil(
        [&] {
            const int bottom = clientBottom();
            return bottom > 0 && bottom <= area.bottom() + 1 && bottom >= area.bottom() - 2;
        },
        10s))
        << clientBottom() << " against " << area.bottom();
    EXPECT_GE(main->frameGeometry().top(), area.top());
    EXPECT_EQ(windows.ClientHeight(), 390);
}

}  // namespace
}  // namespace tarvalis

#include <QApplication>
#include <QIcon>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "cli/cli.h"
#include "cli/messages.h"
#include "platform/linux/drive_map.h"
#include "platform/linux/linux_console.h"
#include "platform/linux/linux_file_system.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/linux_volumes.h"
#include "platform/linux/registry_file_store.h"
#include "platform/platform.h"
#include "platform/qt/qt_platform_choice.h"
#include "platform/qt/qt_window_system.h"
#include "programs/linux/termination_signals.h"
#include "text/text.h"

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// For the tests on a real compositor: what the program's windows are to the window system.
void DescribeWindows(const tarvalis::QtWindowSystem& windows) {
    const QWidget* main = windows.WindowWidget(tarvalis::WindowId::Main);
    const QWidget* history = windows.WindowWidget(tarvalis::WindowId::History);
    std::printf("platform %s\n", QGuiApplication::platformName().toUtf8().constData());
    if (main && main->screen()) {
        const QRect frame = main->frameGeometry();
        const QRect area = main->screen()->availableGeometry();
        std::printf("main frame %d %d %d %d in %d %d %d %d\n", frame.x(), frame.y(), frame.width(),
                    frame.height(), area.x(), area.y(), area.width(), area.height());
    }
    if (main && history && history->windowHandle()) {
        const bool owned = history->windowHandle()->transientParent() == main->windowHandle();
        std::printf("history %s\n", owned ? "transient for main" : "on its own");
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Answered without a display, as other programs answer them.
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.push_back(tarvalis::Utf8ToUtf16(argv[i]));
    tarvalis::SetLanguage(tarvalis::IsRussianLocale(tarvalis::MessagesLocale())
                              ? tarvalis::Language::Russian
                              : tarvalis::Language::English);
    if (auto answer = tarvalis::WindowProgramAnswer(u"tarvalis", args)) {
        const std::string text = tarvalis::Utf16ToUtf8(*answer);
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                       std::fflush(stdout) == 0
                   ? 0
                   : 1;
    }

    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
        std::fputs(
            "tarvalis: no display to show its window on.\n"
            "Start it from a graphical desktop session, or give it a display:\n"
            "  DISPLAY=:0 tarvalis                 an X server that is running\n"
            "  xvfb-run -a tarvalis                a virtual X server (package xvfb)\n"
            "  QT_QPA_PLATFORM=offscreen tarvalis  no window at all, for scripted runs\n",
            stderr);
        return 1;
    }

    const std::string qtPlatform =
        tarvalis::ChosenQtPlatform(std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"),
                                   std::getenv("QT_QPA_PLATFORM"), std::span(argv, argc));
    if (!qtPlatform.empty()) ::setenv("QT_QPA_PLATFORM", qtPlatform.c_str(), 1);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarvalis"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tarvalis"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tarvalis")));

    tarvalis::DriveMap drives;
    tarvalis::LinuxVolumes volumes(drives);
    tarvalis::LinuxFileSystem files(drives);
    tarvalis::RegistryFileStore registry(tarvalis::RegistryFileStore::DefaultFolder());
    tarvalis::LinuxSystem system(drives);
    tarvalis::QtWindowSystem windows;
    windows.WatchDeviceChanges(volumes.ChangeFd(), [&volumes] { return volumes.Refresh(); });

    // For measuring start-up: ask every window to close as soon as it is on the screen.
    QTimer quit;
    if (Set("TARVALIS_EXIT_AFTER_START")) {
        const bool describe = Set("TARVALIS_DESCRIBE_WINDOWS");
        QObject::connect(&quit, &QTimer::timeout, [&windows, describe] {
            for (auto id : {tarvalis::WindowId::History, tarvalis::WindowId::Main}) {
                if (QWidget* window = windows.WindowWidget(id)) {
                    if (!window->windowHandle() || !window->windowHandle()->isExposed()) break;
                    if (describe) DescribeWindows(windows);
                    window->close();
                    break;
                }
            }
        });
        quit.start(10);
    }

    // A signal closes the open windows as their close buttons would: the history window first,
    // then the main window, whose close stops a clean under way. Asked again until the program
    // ends, since a window may be about to open, or busy, when the signal comes.
    QTimer closing;
    QObject::connect(&closing, &QTimer::timeout, [&windows] {
        for (auto id : {tarvalis::WindowId::History, tarvalis::WindowId::Main}) {
            if (QWidget* window = windows.WindowWidget(id); window && window->isVisible()) {
                window->close();
                return;
            }
        }
    });
    tarvalis::CloseOnTerminationSignals([&closing] {
        if (!closing.isActive()) closing.start(50);
    });

    tarvalis::Platform platform{windows, volumes, files, registry, system};
    return tarvalis::RunProgram(platform);
}

#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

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
#include "support/pass_until.h"
#include "support/temp_dir.h"

namespace tarvalis::test {

// The whole Linux program over a stick folder: the real Linux platform pieces, a store of the
// test's own, and a Qt window system (or a test's subclass of it). A mount table and sysfs of
// the test's own leave the stick folder as the one removable drive.
template <class Windows = QtWindowSystem>
class QtProgramTest : public ::testing::Test {
  protected:
    // The stick folder is temp/stick; lay it out before calling.
    void MakeProgram() {
        std::filesystem::create_directories(temp.path() / "sys/dev/block");
        std::filesystem::create_directories(temp.path() / "udev");
        std::ofstream(temp.path() / "mountinfo") << "22 28 0:21 / /proc rw - proc proc rw\n";
        LinuxVolumeRoots roots{temp.path() / "mountinfo", temp.path() / "sys", temp.path() / "udev",
                               stick.string()};
        volumes = std::make_unique<LinuxVolumes>(map, roots);
        files = std::make_unique<LinuxFileSystem>(map);
        registry = std::make_unique<RegistryFileStore>(temp.path() / "config");
        system = std::make_unique<LinuxSystem>(map);
        windows = std::make_unique<Windows>();
        platform =
            std::make_unique<Platform>(Platform{*windows, *volumes, *files, *registry, *system});
        program = std::make_unique<Program>(*platform);
    }
    // Starts the program, closes the change history of a first start as soon as it shows, and
    // waits until the main window is the active one with the stick listed (under
    // ASSERT_NO_FATAL_FAILURE).
    void StartUpToTheMainWindow() {
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* history = windows->WindowWidget(WindowId::History)) history->close();
        });
        closer.start(50);
        StartUp(*program);
        closer.stop();
        QWidget* main = windows->WindowWidget(WindowId::Main);
        ASSERT_NE(main, nullptr);
        main->activateWindow();
        ASSERT_TRUE(PassUntil(
            *program, [&] { return QApplication::activeWindow() == main; },
            std::chrono::seconds(30)));
        ASSERT_EQ(windows->ListCount(DriveList), 1);
    }
    // The program first, then its windows, and the events their end leaves behind.
    void ReleaseProgram() {
        program.reset();
        windows.reset();
        QApplication::processEvents();
    }

    TempDir temp;
    std::filesystem::path stick = temp.path() / "stick";
    DriveMap map;
    std::unique_ptr<LinuxVolumes> volumes;
    std::unique_ptr<LinuxFileSystem> files;
    std::unique_ptr<RegistryFileStore> registry;
    std::unique_ptr<LinuxSystem> system;
    std::unique_ptr<Windows> windows;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<Program> program;
};

}  // namespace tarvalis::test

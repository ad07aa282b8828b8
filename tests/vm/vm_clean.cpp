// The program that runs inside the test machine: the real Linux volumes, files and settings
// store under the in-memory window system, printing to the serial console what a user would
// read on the screen.
//
//   vm_clean clean [--found] [--office]   lists the drives, cleans the first removable one
//   vm_clean watch SECONDS                 prints the drive list each time mounts change, until
//                                          a drive is listed or the time is up
//
// Lines: "LIST <entry>", "VOLUME <drive> type=<n> serial=<hex> label=<label>",
// "REPORT <folders> <files> <viruses> <junk>" after each report, "LOG <line>" for LogView's
// final text, then "END".
#include <poll.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "cleaning/clean_drive.h"
#include "core/controls.h"
#include "core/program.h"
#include "drives/drive_list.h"
#include "platform/linux/drive_map.h"
#include "platform/linux/linux_file_system.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/linux_volumes.h"
#include "platform/linux/registry_file_store.h"
#include "support/clean_on_worker.h"
#include "support/fake_platform.h"
#include "text/text.h"

namespace tarvalis {
namespace {

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void PrintDrives(Program& program, LinuxVolumes& volumes) {
    auto& windows = program.platform.windows;
    for (int i = 0; i < windows.ListCount(DriveList); ++i)
        Say("LIST " + Utf16ToUtf8(windows.ListItem(DriveList, i)));
    for (int n = 3; n <= 25; ++n) {
        const std::u16string root{static_cast<char16_t>(u'A' + n), u':', u'\\'};
        auto info = volumes.GetVolumeInformation(root);
        if (!info) continue;
        char serial[16];
        std::snprintf(serial, sizeof serial, "%08X", info->serial);
        Say("VOLUME " + Utf16ToUtf8(root.substr(0, 2)) +
            " type=" + std::to_string(volumes.RealDriveType(n, false)) + " serial=" + serial +
            " label=" + Utf16ToUtf8(info->label));
    }
}

int Clean(Program& program, LinuxVolumes& volumes, test::FakeWindowSystem& windows) {
    DeviceChangeHandler(program, {WindowId::Main, kWmDeviceChange, kDbtDeviceArrival, 0});
    PrintDrives(program, volumes);
    int stick = -1;
    for (int i = 0; i < windows.ListCount(DriveList) && stick < 0; ++i) {
        std::u16string entry = windows.ListItem(DriveList, i);
        if (volumes.RealDriveType(entry.back() == u':' ? entry[entry.size() - 2] - u'A' : -1,
                                  false) == kDriveRemovable)
            stick = i;
    }
    if (stick < 0) {
        Say("NO STICK");
        return 1;
    }
    windows.Select(DriveList, stick);
    windows.CreateControl(ControlSpecOf(LogView));
    windows.onRepaint = [&] {
        const CleanCounters& c = program.counters;
        Say("REPORT " + std::to_string(c.foldersRestored) + " " + std::to_string(c.filesRestored) +
            " " + std::to_string(c.virusesRemoved) + " " + std::to_string(c.junkRemoved));
    };
    SetUiState(program, ui::Scanning);
    test::CleanOnWorker(program);
    for (const auto& line : windows.Lines(LogView)) Say("LOG " + Utf16ToUtf8(line));
    return 0;
}

int Watch(Program& program, LinuxVolumes& volumes, test::FakeWindowSystem& windows, int seconds) {
    DeviceChangeHandler(program, {WindowId::Main, kWmDeviceChange, kDbtDeviceArrival, 0});
    Say("WATCHING");
    PrintDrives(program, volumes);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (windows.ListCount(DriveList) == 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            Say("TIMEOUT");
            return 1;
        }
        pollfd watch{volumes.ChangeFd(), POLLPRI, 0};
        if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0) continue;
        for (const WindowMessage& message : volumes.Refresh()) {
            DeviceChangeHandler(program, message);
            Say("MESSAGE " + std::to_string(message.wParam));
        }
        PrintDrives(program, volumes);
    }
    return 0;
}

}  // namespace
}  // namespace tarvalis

int main(int argc, char** argv) {
    using namespace tarvalis;
    if (argc < 2) {
        std::fputs("usage: vm_clean clean [--found] [--office] | vm_clean watch SECONDS\n", stderr);
        return 2;
    }
    char config[] = "/tmp/vm_clean-XXXXXX";
    if (!::mkdtemp(config)) return 1;

    DriveMap map;
    LinuxVolumes volumes(map);
    LinuxFileSystem files(map);
    RegistryFileStore registry{std::filesystem::path(config)};
    test::FakeWindowSystem windows;
    test::FakeSystem system;
    LinuxSystem real(map);
    system.time = real.LocalTime();
    Program program(Platform{windows, volumes, files, registry, system});
    windows.OpenMainWindow(u"", kMainClientWidth, 100);
    windows.CreateControl(ControlSpecOf(DriveList));

    int rc = 2;
    const std::string mode = argv[1];
    if (mode == "clean") {
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "--found") == 0) program.settings.RemoveFoundFolders = 1;
            if (std::strcmp(argv[i], "--office") == 0)
                program.settings.RemoveTemporaryOfficeFiles = 1;
        }
        rc = Clean(program, volumes, windows);
    } else if (mode == "watch" && argc == 3) {
        rc = Watch(program, volumes, windows, std::atoi(argv[2]));
    }
    std::error_code ec;
    std::filesystem::remove_all(config, ec);
    Say("END");
    return rc;
}

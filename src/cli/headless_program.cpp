/*
 * Sets up a program over a headless window system and fills its drive list by handing the core's
 * handler a made-up device message, then reads the list back.
 */
#include "cli/headless_program.h"

#include "app/main_window.h"
#include "core/controls.h"
#include "drives/drive_list.h"

namespace tarvalis {

HeadlessProgram::HeadlessProgram(CliPlatform& cli, FileSystem& files, const Settings& settings)
    : program(Platform{windows, cli.volumes, files, cli.registry, cli.system}) {
    program.settings = settings;
    // Appends to a missing control are dropped, so the list must exist before ListDrives.
    windows.CreateControl(ControlSpecOf(DriveList));
}

void HeadlessProgram::ListDrives() {
    DeviceChangeHandler(program, {WindowId::Main, kWmDeviceChange, kDbtDeviceArrival, 0});
}

std::vector<std::u16string> HeadlessProgram::Entries() {
    std::vector<std::u16string> items;
    for (int i = 0; i < windows.ListCount(DriveList); ++i)
        items.push_back(windows.ListItem(DriveList, i));
    return items;
}

Settings ListingSettings(bool hdd) {
    Settings settings;
    settings.ShowHDD = hdd ? 1 : 0;
    return settings;
}

}  // namespace tarvalis

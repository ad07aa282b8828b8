#include "drives/drive_list.h"

#include <algorithm>

#include "core/controls.h"
#include "core/program.h"
#include "text/text.h"

namespace tarvalis {

namespace {

std::u16string RootPath(std::u16string_view drive) {
    return std::u16string{drive.empty() ? u'\0' : drive[0]} + u":\\";
}

std::u16string DriveString(int driveNumber) {
    return std::u16string{static_cast<char16_t>(u'A' + driveNumber), u':'};
}

bool EndsWithDrive(std::u16string_view entry, std::u16string_view drive) {
    return entry.size() >= 2 && entry.substr(entry.size() - 2) == drive;
}

}  // namespace

std::u16string VolumeLabel(Volumes& volumes, std::u16string_view drive) {
    auto info = volumes.GetVolumeInformation(RootPath(drive));
    if (!info) return UnreadableLabel;
    const std::u16string& label = info->label;
    return label.substr(0, std::min(label.find(u'\0'), std::size_t{99}));
}

int HasMedia(Volumes& volumes, std::u16string_view drive) {
    auto info = volumes.GetVolumeInformation(RootPath(drive));
    return info && info->serial != 0 ? 1 : 0;
}

int DriveTypeOf(Volumes& volumes, std::u16string_view drive) {
    if (drive.empty()) return kDriveNoRootDir;
    return volumes.RealDriveType(ToUpperChar(drive[0]) - u'A', false);
}

void AddDriveEntry(Program& program, std::u16string_view drive) {
    auto& windows = program.platform.windows;
    std::u16string label = VolumeLabel(program.platform.volumes, drive);
    if (label.empty()) label = NoLabelText;
    const std::u16string text = label + u" - " + std::u16string(drive);
    const int bound = std::min(program.driveListCount, windows.ListCount(DriveList));
    for (int i = 0; i < bound; ++i)
        if (windows.ListItem(DriveList, i) == text) return;
    windows.ListAppend(DriveList, text);
}

bool DeviceChangeHandler(Program& program, const WindowMessage& message) {
    if (message.message != kWmDeviceChange) return true;
    auto& windows = program.platform.windows;
    auto& volumes = program.platform.volumes;
    program.driveListCount = windows.ListCount(DriveList);
    for (int n = 3; n <= 25; ++n) {
        const std::u16string drive = DriveString(n);
        const int type = volumes.RealDriveType(n, false);
        const int media = HasMedia(volumes, drive);
        if (message.wParam == kDbtDeviceArrival) {
            if (type == kDriveFixed) {
                if (program.settings.ShowHDD != 0) AddDriveEntry(program, drive);
            } else if (type == kDriveRemovable) {
                if (media == 1)
                    AddDriveEntry(program, drive);
                else
                    SetPendingMediaDrive(program, drive);
            }
        } else if (message.wParam == kDbtDeviceRemoveComplete) {
            if ((type == kDriveFixed && program.settings.ShowHDD == 0) || media == 0) {
                // Backwards, so that removing one entry passes over none of the others.
                for (int i = windows.ListCount(DriveList) - 1; i >= 0; --i)
                    if (EndsWithDrive(windows.ListItem(DriveList, i), drive))
                        windows.ListRemove(DriveList, i);
            }
        }
    }
    return true;
}

void PollPendingMedia(Program& program) {
    const std::u16string drive = GetPendingMediaDrive(program);
    if (VolumeLabel(program.platform.volumes, drive) == UnreadableLabel) return;
    program.driveListCount = program.platform.windows.ListCount(DriveList);
    AddDriveEntry(program, drive);
    SetPendingMediaDrive(program, u"");
}

}  // namespace tarvalis

#pragma once

#include "platform/linux/drive_map.h"
#include "platform/system.h"

namespace tarvalis {

// There is no Windows version here; opening a drive starts `xdg-open` on its mount point.
class LinuxSystem : public System {
  public:
    explicit LinuxSystem(DriveMap& map) : map_(map) {}

    OsVersion GetOsVersion() override;
    TimeOfDay LocalTime() override;
    // xdg-open is found on PATH and started without a shell, the mount point its one argument,
    // detached: it is reaped in the background and its standard streams are /dev/null.
    void OpenDrive(std::u16string_view drive) override;

  private:
    DriveMap& map_;
};

}  // namespace tarvalis

#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/drive_map.h"
#include "platform/linux/unique_fd.h"
#include "platform/volumes.h"
#include "platform/window_system.h"

namespace tarvalis {

// Where the volumes look for the system's state; tests point these at fixture trees.
struct LinuxVolumeRoots {
    std::filesystem::path mountInfo = "/proc/self/mountinfo";
    std::filesystem::path sysfs = "/sys";
    std::filesystem::path udevData = "/run/udev/data";
    // Colon-separated folders shown as removable drives; unset reads TARVALIS_EXTRA_DRIVES.
    std::optional<std::string> extraDrives;
    // The device nodes, named by sysfs's DEVNAME; read by libblkid where udev has no entry.
    std::filesystem::path dev = "/dev";
};

// Drive letters over the mounted block-device volumes: "/" is C:, every other volume takes the
// first free letter from D: when first seen and keeps it while the process lives. Folders from
// the extra-drives list come first, as removable drives labelled by a `.tarvalis-label` file
// in them (its first line) or else by the folder's name.
class LinuxVolumes : public Volumes {
  public:
    explicit LinuxVolumes(DriveMap& map, LinuxVolumeRoots roots = {});
    ~LinuxVolumes() override;
    LinuxVolumes(const LinuxVolumes&) = delete;
    LinuxVolumes& operator=(const LinuxVolumes&) = delete;

    int RealDriveType(int driveNumber, bool allowNetwork) override;
    std::optional<VolumeInfo> GetVolumeInformation(std::u16string_view rootPath) override;

    // The mount table, open for polling: it signals POLLPRI when mounts come or go. -1 when it
    // could not be opened.
    int ChangeFd() const { return fd_.get(); }
    // The mount point of a fixed disk's volume at `folder` or anywhere below it (by the last
    // Refresh's drives), for a folder that must not pass for a stick; nothing when there is
    // none. `folder` is absolute and has no link on the way.
    std::optional<std::filesystem::path> FixedVolumeAtOrBelow(const std::filesystem::path& folder);
    // Rereads the mount table. Returns the device-change messages to hand to the message hook:
    // one removal if any volume went, one arrival if any came, nothing when nothing changed.
    std::vector<WindowMessage> Refresh();

  private:
    struct Slot {
        std::string key;  // the file system's UUID when known, else the device number
        unsigned major = 0, minor = 0;
        std::filesystem::path root;
        bool present = false;
        bool removable = false;
        bool extra = false;  // a folder from the extra-drives list
        std::uint64_t goneAt = 0;
    };
    struct Mounted {
        std::string key;
        unsigned major = 0, minor = 0;
        std::filesystem::path mountPoint;
    };
    // What a volume says of itself, read once per device while it stays mounted.
    struct Identity {
        std::string label;
        std::uint32_t serial = 0;
        std::string uuid;  // empty when none could be read
    };

    std::vector<Mounted> ReadMountTable(std::optional<Mounted>* rootVolume);
    const Identity& IdentityOf(unsigned major, unsigned minor, const std::filesystem::path& mount);
    bool IsRemovable(unsigned major, unsigned minor) const;
    std::optional<std::size_t> FreeLetter() const;

    DriveMap& map_;
    LinuxVolumeRoots roots_;
    UniqueFd fd_;
    std::array<std::optional<Slot>, 26> slots_;
    std::map<std::pair<unsigned, unsigned>, Identity> identities_;
    std::uint64_t refreshCount_ = 0;
};

}  // namespace tarvalis

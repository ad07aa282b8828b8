#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarvalis::test {

// A scratch tree standing in for /proc/self/mountinfo, /sys and /run/udev/data.
class VolumeFixture {
  public:
    VolumeFixture();
    ~VolumeFixture();
    VolumeFixture(const VolumeFixture&) = delete;
    VolumeFixture& operator=(const VolumeFixture&) = delete;

    std::filesystem::path dir;
    std::filesystem::path mountInfo() const { return dir / "mountinfo"; }
    std::filesystem::path sysfs() const { return dir / "sys"; }
    std::filesystem::path udev() const { return dir / "udev"; }
    std::filesystem::path dev() const { return dir / "dev"; }

    // A partition `part` of disk `disk` under a device path; usb puts it behind a USB bus.
    void AddPartition(unsigned major, unsigned minor, const std::string& disk,
                      const std::string& part, bool usb, bool removableFlag);
    void SetUdev(unsigned major, unsigned minor, const std::vector<std::string>& lines);
    // Names the device's node in its sysfs uevent, as the kernel does, and puts the image file
    // there in the fixture's /dev.
    void SetDeviceNode(unsigned major, unsigned minor, const std::string& name,
                       const std::filesystem::path& image);
    // Rewrites the mount table in place (the file stays the same one, as /proc's does).
    void SetMounts(const std::vector<std::string>& lines);
    // A mountinfo line of a whole file system.
    static std::string Mount(unsigned major, unsigned minor, const std::string& mountPoint,
                             const std::string& source, const std::string& root = "/");
};

// A child process in a mount namespace of its own that mounts a small tmpfs on request, so that
// its mount table (/proc/<pid>/mountinfo) changes and signals as a real one does.
class MountNamespace {
  public:
    explicit MountNamespace(std::filesystem::path point);
    ~MountNamespace();
    MountNamespace(const MountNamespace&) = delete;
    MountNamespace& operator=(const MountNamespace&) = delete;

    // False where no mount namespace may be made (it needs CAP_SYS_ADMIN).
    bool ok() const { return ok_; }
    std::filesystem::path mountInfo() const;
    // Mounts the tmpfs and lists its device number in the fixture's sysfs as a block device,
    // with the UUID in the udev data.
    bool Mount(VolumeFixture& fixture, const std::string& uuid);
    // Changes the mount's options: the table changes and signals, the volumes stay.
    bool Remount();
    bool Unmount();

  private:
    bool Send(char command);

    std::filesystem::path point_;
    pid_t child_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    bool ok_ = false;
};

}  // namespace tarvalis::test

#pragma once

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

    // A partition `part` of disk `disk` under a device path; usb puts it behind a USB bus.
    void AddPartition(unsigned major, unsigned minor, const std::string& disk,
                      const std::string& part, bool usb, bool removableFlag);
    void SetUdev(unsigned major, unsigned minor, const std::vector<std::string>& lines);
    // Rewrites the mount table in place (the file stays the same one, as /proc's does).
    void SetMounts(const std::vector<std::string>& lines);
    // A mountinfo line of a whole file system.
    static std::string Mount(unsigned major, unsigned minor, const std::string& mountPoint,
                             const std::string& source, const std::string& root = "/");
};

}  // namespace tarvalis::test

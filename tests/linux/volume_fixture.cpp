#include "volume_fixture.h"

#include <unistd.h>

#include <fstream>
#include <random>

namespace tarvalis::test {

namespace fs = std::filesystem;

VolumeFixture::VolumeFixture() {
    std::random_device random;
    dir = fs::temp_directory_path() /
          ("tarvalis-volumes-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    fs::create_directories(sysfs() / "dev" / "block");
    fs::create_directories(udev());
    SetMounts({});
}

VolumeFixture::~VolumeFixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void VolumeFixture::AddPartition(unsigned major, unsigned minor, const std::string& disk,
                                 const std::string& part, bool usb, bool removableFlag) {
    fs::path bus = usb ? fs::path(
                             "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/"
                             "target6:0:0/6:0:0:0")
                       : fs::path(
                             "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/"
                             "0:0:0:0");
    fs::path diskDir = sysfs() / bus / "block" / disk;
    fs::path partDir = diskDir / part;
    fs::create_directories(partDir);
    std::ofstream(diskDir / "removable") << (removableFlag ? "1\n" : "0\n");
    std::ofstream(partDir / "partition") << "1\n";
    std::string number = std::to_string(major) + ":" + std::to_string(minor);
    std::ofstream(partDir / "dev") << number << "\n";
    fs::path link = sysfs() / "dev" / "block" / number;
    fs::remove(link);
    fs::create_directory_symlink(fs::path("../..") / bus / "block" / disk / part, link);
    fs::create_directories(sysfs() / "class" / "block");
    fs::path classLink = sysfs() / "class" / "block" / part;
    fs::remove(classLink);
    fs::create_directory_symlink(fs::path("../..") / bus / "block" / disk / part, classLink);
}

void VolumeFixture::SetUdev(unsigned major, unsigned minor, const std::vector<std::string>& lines) {
    std::ofstream out(udev() / ("b" + std::to_string(major) + ":" + std::to_string(minor)));
    for (const auto& line : lines) out << line << "\n";
}

void VolumeFixture::SetMounts(const std::vector<std::string>& lines) {
    std::string text =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "26 24 0:24 / /dev/shm rw,relatime - tmpfs tmpfs rw\n";
    for (const auto& line : lines) text += line + "\n";
    std::ofstream out(mountInfo(), std::ios::binary | std::ios::trunc);
    out << text;
}

std::string VolumeFixture::Mount(unsigned major, unsigned minor, const std::string& mountPoint,
                                 const std::string& source, const std::string& root) {
    static int id = 100;
    ++id;
    return std::to_string(id) + " 1 " + std::to_string(major) + ":" + std::to_string(minor) + " " +
           root + " " + mountPoint + " rw,relatime shared:1 - vfat " + source + " rw";
}

}  // namespace tarvalis::test

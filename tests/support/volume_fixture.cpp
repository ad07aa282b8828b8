#include "support/volume_fixture.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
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

void VolumeFixture::SetDeviceNode(unsigned major, unsigned minor, const std::string& name,
                                  const fs::path& image) {
    std::ofstream(sysfs() / "dev" / "block" /
                  (std::to_string(major) + ":" + std::to_string(minor)) / "uevent")
        << "MAJOR=" << major << "\nMINOR=" << minor << "\nDEVNAME=" << name
        << "\nDEVTYPE=partition\n";
    fs::create_directories(dev());
    fs::copy_file(image, dev() / name, fs::copy_options::overwrite_existing);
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

MountNamespace::MountNamespace(fs::path point) : point_(std::move(point)) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0) return;
    if (::pipe(fromChild) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    child_ = ::fork();
    if (child_ == 0) {
        // Only calls that are safe after fork in a process with threads.
        ::close(toChild[1]);
        ::close(fromChild[0]);
        char ok = 'n';
        if (::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
            ok = 'y';
        (void)!::write(fromChild[1], &ok, 1);
        char command;
        while (::read(toChild[0], &command, 1) == 1) {
            int rc = command == 'm' ? ::mount("tarvalis", point_.c_str(), "tmpfs", 0, "size=64k")
                     : command == 'r'
                         ? ::mount(nullptr, point_.c_str(), nullptr, MS_REMOUNT, "size=128k")
                         : ::umount(point_.c_str());
            char reply = rc == 0 ? 'y' : 'n';
            (void)!::write(fromChild[1], &reply, 1);
        }
        ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    toChild_ = toChild[1];
    fromChild_ = fromChild[0];
    char ok = 'n';
    ok_ = child_ > 0 && ::read(fromChild_, &ok, 1) == 1 && ok == 'y';
}

MountNamespace::~MountNamespace() {
    if (toChild_ >= 0) ::close(toChild_);
    if (fromChild_ >= 0) ::close(fromChild_);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
}

fs::path MountNamespace::mountInfo() const {
    return "/proc/" + std::to_string(child_) + "/mountinfo";
}

bool MountNamespace::Send(char command) {
    char reply = 'n';
    return ok_ && ::write(toChild_, &command, 1) == 1 && ::read(fromChild_, &reply, 1) == 1 &&
           reply == 'y';
}

bool MountNamespace::Mount(VolumeFixture& fixture, const std::string& uuid) {
    if (!Send('m')) return false;
    struct stat st {};
    fs::path inside = "/proc/" + std::to_string(child_) + "/root" + point_.string();
    if (::stat(inside.c_str(), &st) != 0) return false;
    const unsigned maj = major(st.st_dev), min = minor(st.st_dev);
    fs::create_directories(fixture.sysfs() / "devices" / "virtual" / "block" / "ram9");
    fs::path link =
        fixture.sysfs() / "dev" / "block" / (std::to_string(maj) + ":" + std::to_string(min));
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_directory_symlink("../../devices/virtual/block/ram9", link);
    fixture.SetUdev(maj, min, {"E:ID_FS_UUID=" + uuid});
    return true;
}

bool MountNamespace::Remount() {
    return Send('r');
}

bool MountNamespace::Unmount() {
    return Send('u');
}

}  // namespace tarvalis::test

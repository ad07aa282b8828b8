#include "support/mounted_volume.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace tarvalis::test {

bool OnPath(const std::string& tool) {
    return Shell("command -v " + tool) == 0;
}

int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

std::string MountedVolume::Mount(const std::string& format, const std::string& mount) {
    if (::geteuid() != 0) return "mounting needs root";
    image_ = temp_.path() / "volume.img";
    point_ = temp_.path() / "mnt";
    fs::create_directory(point_);
    std::ofstream(image_).close();
    fs::resize_file(image_, 32 << 20);
    if (Shell(format + " " + Quoted(image_)) != 0) return "cannot format: " + format;
    if (Shell(mount + " " + Quoted(image_) + " " + Quoted(point_)) != 0)
        return "cannot mount: " + mount;
    mounted_ = true;
    return {};
}

std::string MountedVolume::MountNtfs() {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
    if (!OnPath("mkntfs") || !OnPath("ntfs-3g")) return "ntfs-3g is not installed";
    return Mount("mkntfs -F -Q", "ntfs-3g");
}

MountedVolume::~MountedVolume() {
    if (mounted_ && ::umount2(point_.c_str(), 0) != 0) ::umount2(point_.c_str(), MNT_DETACH);
}

std::uint32_t NtfsAttrib(const fs::path& path) {
    std::uint8_t raw[4] = {};
    if (::lgetxattr(path.c_str(), "system.ntfs_attrib", raw, 4) != 4) return 0xFFFFFFFF;
    return raw[0] | raw[1] << 8 | raw[2] << 16 | static_cast<std::uint32_t>(raw[3]) << 24;
}

void SetNtfsAttrib(const fs::path& path, std::uint32_t value) {
    std::uint8_t raw[4];
    for (int i = 0; i < 4; ++i) raw[i] = static_cast<std::uint8_t>(value >> (8 * i));
    ASSERT_EQ(::lsetxattr(path.c_str(), "system.ntfs_attrib", raw, 4, 0), 0) << path;
}

}  // namespace tarvalis::test

#pragma once

// What a mounted block device's volume says of itself (label, UUID, serial), from udev's
// database, from the volume by libblkid, or from FAT's volume id through the mount.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvalis {

struct UdevVolume {
    std::string label;
    std::string uuid;
};

// udev's entry of the device (its label, the encoded form preferred, and its UUID); nothing
// when udev keeps none.
std::optional<UdevVolume> ReadUdevVolume(const std::filesystem::path& udevData, unsigned major,
                                         unsigned minor);

// Label and UUID read from the volume itself by libblkid, for systems where udev keeps no
// database (containers, minimal systems). The node is the one sysfs names, and only if it is
// that device: a plain file is accepted too, as the tests stand an image file in for a device.
// A normal user usually may not read a disk's node; then this gives nothing.
std::optional<UdevVolume> ProbeVolume(const std::filesystem::path& devRoot,
                                      const std::filesystem::path& sysfs, unsigned major,
                                      unsigned minor);

// FAT's volume id through the mounted root, which any user may open: the serial where the
// device node cannot be read. 0 when the mount is not that device's FAT volume.
std::uint32_t FatVolumeId(const std::filesystem::path& mountPoint, unsigned major, unsigned minor);

// Decodes udev's \xHH escapes (ID_FS_LABEL_ENC) into the bytes they stand for.
std::string DecodeUdevEscapes(std::string_view encoded);
// The serial number that a file system's UUID stands for: FAT's "ABCD-1234" is 0xABCD1234;
// other UUIDs fold their hex digits to 32 bits. 0 for no UUID.
std::uint32_t SerialFromUuid(std::string_view uuid);
// 32-bit FNV-1a, for a serial of its own where nothing names the volume.
std::uint32_t Fnv1a(std::string_view text);

// "major:minor", as sysfs and the mount table write a device number.
std::string DeviceNumber(unsigned major, unsigned minor);
// A small file of /proc, /sys or udev's database, whole; nothing when it cannot be opened.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path);
// The first line, without the spaces and tabs around it.
std::string FirstLine(std::string_view text);

}  // namespace tarvalis

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvalis {

// Values of RealDriveType that the drive list acts on; every other value is never listed.
constexpr int kDriveRemovable = 2;
constexpr int kDriveFixed = 3;
constexpr int kDriveNoRootDir = 1;

struct VolumeInfo {
    std::u16string label;       // at most 99 UTF-16 units; empty for a volume without a label
    std::uint32_t serial = 0;   // 0 counts as no media
};

class Volumes {
public:
    virtual ~Volumes() = default;
    // The type of drive number n (A = 0 ... Z = 25); allowNetwork false never touches the network.
    virtual int RealDriveType(int driveNumber, bool allowNetwork) = 0;
    // Label and serial number of the volume at a root path such as "E:\"; nothing when the
    // volume cannot be read (no media, no such drive).
    virtual std::optional<VolumeInfo> GetVolumeInformation(std::u16string_view rootPath) = 0;
};

}  // namespace tarvalis

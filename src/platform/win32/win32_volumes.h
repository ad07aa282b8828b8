#pragma once

#include "platform/volumes.h"

namespace tarvalis::win32 {

// Drive types from the shell's RealDriveType, volume information from GetVolumeInformationW.
class Win32Volumes final : public Volumes {
  public:
    Win32Volumes();
    int RealDriveType(int driveNumber, bool allowNetwork) override;
    std::optional<VolumeInfo> GetVolumeInformation(std::u16string_view rootPath) override;

  private:
    using RealDriveTypeFn = int(__stdcall*)(int, int);
    RealDriveTypeFn realDriveType_ = nullptr;
};

}  // namespace tarvalis::win32

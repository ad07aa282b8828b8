#include "platform/win32/win32_volumes.h"

#include "platform/win32/windows_api.h"

#include <string>

#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"

namespace tarvalis::win32 {

namespace {

// RealDriveType is exported by ordinal only.
constexpr WORD kRealDriveTypeOrdinal = 524;
constexpr DWORD kVolumeBufferChars = 100;

}  // namespace

Win32Volumes::Win32Volumes() {
    // shell32 stays loaded for the life of the process.
    if (HMODULE shell32 = LoadSystemLibrary(L"shell32.dll")) {
        realDriveType_ = reinterpret_cast<RealDriveTypeFn>(reinterpret_cast<void*>(
            GetProcAddress(shell32, MAKEINTRESOURCEA(kRealDriveTypeOrdinal))));
    }
}

int Win32Volumes::RealDriveType(int driveNumber, bool allowNetwork) {
    if (driveNumber < 0 || driveNumber > 25) return kDriveNoRootDir;
    if (realDriveType_ != nullptr) return realDriveType_(driveNumber, allowNetwork ? TRUE : FALSE);
    // Without the shell export the kernel's answer is the same for local drives.
    const wchar_t root[] = {static_cast<wchar_t>(L'A' + driveNumber), L':', L'\\', 0};
    return static_cast<int>(GetDriveTypeW(root));
}

std::optional<VolumeInfo> Win32Volumes::GetVolumeInformation(std::u16string_view rootPath) {
    const std::wstring root = Wide(rootPath);
    wchar_t label[kVolumeBufferChars];
    wchar_t fileSystem[kVolumeBufferChars];
    label[0] = 0;
    DWORD serial = 0;
    DWORD maxComponent = 0;
    DWORD flags = 0;
    if (!GetVolumeInformationW(root.c_str(), label, kVolumeBufferChars, &serial, &maxComponent,
                               &flags, fileSystem, kVolumeBufferChars)) {
        return std::nullopt;
    }
    label[kVolumeBufferChars - 1] = 0;
    VolumeInfo info;
    info.label = Utf16(label);
    info.serial = serial;
    return info;
}

}  // namespace tarvalis::win32

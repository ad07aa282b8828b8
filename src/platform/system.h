#pragma once

#include <cstdint>
#include <string_view>

namespace tarvalis {

constexpr std::uint32_t kPlatformWin32Windows = 1;  // the 9x family
constexpr std::uint32_t kPlatformWin32Nt = 2;

struct OsVersion {
    bool available = false;  // false where there is no Windows version information
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t platformId = 0;
    bool workstation = true;
};

struct TimeOfDay {
    int hour = 0;    // 0-23
    int minute = 0;
    int second = 0;
};

class System {
public:
    virtual ~System() = default;
    virtual OsVersion GetOsVersion() = 0;
    virtual TimeOfDay LocalTime() = 0;
    // Starts the system's file browser on a drive ("E:") in a normal window without waiting
    // for it, with the shell's open action as fallback. The outcome is not reported.
    virtual void OpenDrive(std::u16string_view drive) = 0;
};

}  // namespace tarvalis

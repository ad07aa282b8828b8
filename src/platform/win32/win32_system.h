#pragma once

#include "platform/system.h"

namespace tarvalis::win32 {

class Win32System final : public System {
  public:
    OsVersion GetOsVersion() override;
    TimeOfDay LocalTime() override;
    void OpenDrive(std::u16string_view drive) override;
};

// The file browser by its full path in the Windows folder ("C:\Windows\explorer.exe"), and the
// command line that opens it on a drive; empty when the Windows folder is unknown.
std::wstring ExplorerPath();
std::wstring ExplorerCommandLine(const std::wstring& explorer, std::u16string_view drive);

}  // namespace tarvalis::win32

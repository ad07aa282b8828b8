#pragma once

#include "platform/host_files.h"

namespace tarvalis::win32 {

// Host paths are Windows paths. A folder is opened once and held by its handle; every name
// below it is opened relative to that handle, one at a time, never through a reparse point.
// Files written are flushed together, at Sync.
class Win32HostFiles final : public HostFiles {
  public:
    bool IsOnDrive(std::u16string_view hostPath, std::u16string_view drive) override;
    std::u16string Join(std::u16string_view folder, std::u16string_view relative) override;
    std::vector<std::u16string> ListFolders(std::u16string_view hostPath) override;
    std::unique_ptr<HostFolder> OpenFolder(std::u16string_view hostPath, std::u16string_view drive,
                                           bool create) override;
};

}  // namespace tarvalis::win32

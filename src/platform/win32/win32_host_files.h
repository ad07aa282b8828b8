#pragma once

#include "platform/host_files.h"

namespace tarvalis::win32 {

// Host paths are Windows paths. On the drive, every folder on the way is checked not to be a
// reparse point before it is entered, and files are made with CREATE_NEW.
class Win32HostFiles final : public HostFiles {
  public:
    bool IsOnDrive(std::u16string_view hostPath, std::u16string_view drive) override;
    std::u16string Join(std::u16string_view folder, std::u16string_view relative) override;
    std::vector<std::u16string> ListFolders(std::u16string_view hostPath) override;
    bool MakeFolders(std::u16string_view hostPath) override;
    std::unique_ptr<HostWriter> CreateNew(std::u16string_view hostPath) override;
    std::unique_ptr<HostReader> Open(std::u16string_view hostPath) override;
    bool RemoveFile(std::u16string_view hostPath) override;
    bool AppendLine(std::u16string_view hostPath, std::u16string_view line) override;
    bool CreateDriveFolder(std::u16string_view drivePath) override;
    std::unique_ptr<HostWriter> CreateDriveFile(std::u16string_view drivePath) override;
};

}  // namespace tarvalis::win32

#pragma once

#include "platform/host_files.h"
#include "platform/linux/drive_map.h"

namespace tarvalis {

// Host paths are UTF-8 paths; a drive path walks from the drive's folder in the DriveMap, one
// name at a time, with O_NOFOLLOW, so that no link anywhere along it is followed.
class LinuxHostFiles : public HostFiles {
  public:
    explicit LinuxHostFiles(DriveMap& drives) : drives_(drives) {}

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

  private:
    // The folder above the last name, open, and that name's bytes; -1 when the walk fails.
    int OpenDriveParent(std::u16string_view drivePath, std::string* last);

    DriveMap& drives_;
};

}  // namespace tarvalis

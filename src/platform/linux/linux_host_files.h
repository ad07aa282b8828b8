#pragma once

#include "platform/host_files.h"
#include "platform/linux/drive_map.h"

namespace tarvalis {

// Host paths are UTF-8 paths. A folder is opened once; every name below it is reached from its
// descriptor with O_NOFOLLOW. Whether a folder lies on a drive is judged on the opened folder:
// its file system and its place within it, against the drive root's, so that a bind mount of
// one of the drive's folders, or a second mount of its volume, counts as the drive.
class LinuxHostFiles : public HostFiles {
  public:
    explicit LinuxHostFiles(DriveMap& drives) : drives_(drives) {}

    bool IsOnDrive(std::u16string_view hostPath, std::u16string_view drive) override;
    std::u16string Join(std::u16string_view folder, std::u16string_view relative) override;
    std::vector<std::u16string> ListFolders(std::u16string_view hostPath) override;
    std::unique_ptr<HostFolder> OpenFolder(std::u16string_view hostPath, std::u16string_view drive,
                                           bool create) override;

  private:
    bool FolderOnDrive(int folder, std::u16string_view drive);

    DriveMap& drives_;
};

}  // namespace tarvalis

#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/file_system.h"
#include "platform/linux/drive_map.h"
#include "platform/linux/file_names.h"

namespace tarvalis {

// The file system of drive-letter paths over the folders of a DriveMap.
//
// Every path is walked from the drive's root folder one component at a time with O_NOFOLLOW,
// so no symbolic link anywhere along it is followed and nothing outside the drive is reached.
// A component matches the exact name first, else an entry that equals it without regard to
// letter case. A component that is empty, "." or "..", or that holds a character no Linux
// name can carry, makes the whole path fail.
//
// While a listing of a drive is open, walks start from the root folder the listing opened
// rather than opening the root path again, once a lookup of that path shows the same folder
// still there; the root is let go with the drive's last listing. While a clean holds the drive
// (HoldDrive), walks start from the folder held, and fail once the path names another.
//
// A symbolic link is a folder, as Windows lists a link to a folder, only where its target is a
// folder reached from the drive's root beneath it, on its mount and through no other link; a
// link to anywhere else (an absolute target, one that climbs out, one into another mount, a
// link to a link) is listed as a link to a file, as a dangling link is, and nothing outside
// the drive is looked at to tell.
class LinuxFileSystem : public FileSystem {
  public:
    explicit LinuxFileSystem(DriveMap& drives);
    ~LinuxFileSystem() override;
    LinuxFileSystem(const LinuxFileSystem&) = delete;
    LinuxFileSystem& operator=(const LinuxFileSystem&) = delete;

    std::unique_ptr<DirListing> OpenListing(std::u16string_view folderPath, bool wantSize) override;
    std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view folderPath,
                                                 bool (*sizeWanted)(std::u16string_view)) override;
    std::optional<std::uint32_t> GetAttributes(std::u16string_view path) override;
    bool SetAttributes(std::u16string_view path, std::uint32_t attributes) override;
    bool DeleteFile(std::u16string_view path) override;
    bool RemoveFolder(std::u16string_view path) override;
    long long ReadAt(std::u16string_view path, std::uint64_t offset,
                     std::span<std::uint8_t> buffer) override;
    // False where the drive's file system keeps attributes that Linux cannot reach (exFAT):
    // neither vfat's attribute ioctl nor an attribute xattr answers on its root.
    bool CanChangeAttributes(std::u16string_view drive) override;
    // Pins the drive's root folder, opened without following a link, by its device, inode and
    // mount: until the hold goes, walks start there and fail once the path names another.
    std::unique_ptr<DriveHold> HoldDrive(std::u16string_view drive) override;
    // renameat2 with RENAME_NOREPLACE between the two walked folders; where the file system
    // takes no such flag, a hard link and an unlink for a file, a new empty folder that the
    // rename then takes the place of for a folder: either way nothing there is replaced.
    bool MoveWithinDrive(std::u16string_view from, std::u16string_view to) override;
    // The names the walk resolves, so the name is the one every operation acts on.
    std::optional<std::u16string> RealPath(std::u16string_view path) override;
    // By faccessat with the effective ids, on the entry and its folder, with the same turns
    // the operations take: a read-only folder gets its write bit for one deletion, FAT wants
    // the owner for an attribute change.
    bool WouldAllow(std::u16string_view path, FileChange change) override;
    std::optional<EntryStatus> GetStatus(std::u16string_view path) override;
    bool SetStatus(std::u16string_view path, const EntryStatus& status) override;
    // Each creates in the folder the walk reaches, by the exact last name.
    bool CreateFolder(std::u16string_view path) override;
    std::unique_ptr<NewFile> CreateFile(std::u16string_view path) override;
    bool CreateLink(std::u16string_view path, std::u16string_view target) override;

  private:
    std::unique_ptr<DirListing> Open(std::u16string_view folderPath, bool wantSize,
                                     bool (*sizeWanted)(std::u16string_view));

    DriveMap& drives_;
    struct State;  // the name index, the held roots, the attribute store of each mount
    std::unique_ptr<State> state_;
};

// The longest path accepted, in UTF-16 units, as Windows' MAX_PATH without its terminator. It
// bounds the depth of every walk (one open listing per level) on a hostile tree.
inline constexpr std::size_t kMaxPathLength = 259;

// The xattr and mode calls that take a folder and a name serve where the kernel has them;
// elsewhere each goes through the /proc path of an O_PATH descriptor. Tests force that way to
// check it on a kernel that has both.
void ForceProcPathsForTesting(bool force);

}  // namespace tarvalis

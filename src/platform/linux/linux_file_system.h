#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/linux/drive_map.h"

namespace tarvalis {

// The file system of drive-letter paths over the folders of a DriveMap.
//
// Every path is walked from the drive's root folder one component at a time with O_NOFOLLOW,
// so no symbolic link anywhere along it is followed and nothing outside the drive is reached.
// A component matches the exact name first, else an entry that equals it without regard to
// letter case. A component that is empty, "." or "..", or that holds a character no Linux
// name can carry, makes the whole path fail.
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

  private:
    std::unique_ptr<DirListing> Open(std::u16string_view folderPath, bool wantSize,
                                     bool (*sizeWanted)(std::u16string_view));

    DriveMap& drives_;

  public:
    class NameIndex;

  private:
    std::unique_ptr<NameIndex> names_;
};

// The longest path accepted, in UTF-16 units, as Windows' MAX_PATH without its terminator. It
// bounds the depth of every walk (one open listing per level) on a hostile tree.
inline constexpr std::size_t kMaxPathLength = 259;

// Linux names are bytes. Valid UTF-8 becomes UTF-16; every byte that is not part of valid
// UTF-8 becomes the lone surrogate U+DC00 + byte, and a backslash byte becomes U+DC5C, so that
// it can never split a path. EncodeFileName reverses the mapping; it fails for text that no
// listing gives (a lone surrogate other than these, "/", NUL) and for the escaped backslash,
// since a name holding a backslash has no path.
std::u16string DecodeFileName(std::string_view bytes);
std::optional<std::string> EncodeFileName(std::u16string_view name);

}  // namespace tarvalis

#pragma once

#include "platform/file_system.h"

namespace tarvalis::win32 {

// Folders, attributes, deletion and reads on the Win32 file API. Links (every reparse point)
// are listed as such and never followed.
class Win32FileSystem final : public FileSystem {
  public:
    std::unique_ptr<DirListing> OpenListing(std::u16string_view folderPath, bool wantSize) override;
    std::optional<std::uint32_t> GetAttributes(std::u16string_view path) override;
    bool SetAttributes(std::u16string_view path, std::uint32_t attributes) override;
    bool DeleteFile(std::u16string_view path) override;
    bool RemoveFolder(std::u16string_view path) override;
    long long ReadAt(std::u16string_view path, std::uint64_t offset,
                     std::span<std::uint8_t> buffer) override;
};

// The path handed to Win32: as given, or with the \\?\ prefix once it is too long for the
// classic limit (only for a full "X:\..." path, which is all the core forms).
std::wstring Win32Path(std::u16string_view path);

}  // namespace tarvalis::win32

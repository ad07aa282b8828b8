#pragma once

#include <optional>
#include <string_view>

#include "platform/file_system.h"

namespace tarvalis::win32 {

// Folders, attributes, deletion and reads on the Win32 file API. Links (every reparse point)
// are listed as such and never followed. Each operation opens its object once, as itself,
// checks that it is where its path names it (on the drive, by exactly the listed names, through
// no link) and acts through that same handle; listings too. A listing's own entries are opened
// relative to the folder it holds, by their names alone. Names that a Win32 path cannot hold
// ("\", "/" or ":" in a name) are not listed.
class Win32FileSystem final : public FileSystem {
  public:
    std::unique_ptr<DirListing> OpenListing(std::u16string_view folderPath, bool wantSize) override;
    std::optional<std::uint32_t> GetAttributes(std::u16string_view path) override;
    bool SetAttributes(std::u16string_view path, std::uint32_t attributes) override;
    bool DeleteFile(std::u16string_view path) override;
    bool RemoveFolder(std::u16string_view path) override;
    long long ReadAt(std::u16string_view path, std::uint64_t offset,
                     std::span<std::uint8_t> buffer) override;
    // Deletions and attribute changes count only once they are seen done: the name gone, the
    // bits read back.
    FailureReason LastError() override;
    // Renames the checked source through its handle into the checked folder of the new name,
    // never replacing an entry there.
    bool MoveWithinDrive(std::u16string_view from, std::u16string_view to) override;
    // Each name as its folder lists it, once the object is checked to be where the path says.
    std::optional<std::u16string> RealPath(std::u16string_view path) override;
    // The creation and modification times; Windows keeps no permission bits of its own.
    std::optional<EntryStatus> GetStatus(std::u16string_view path) override;
    bool SetStatus(std::u16string_view path, const EntryStatus& status) override;
    // Within a folder checked as every operation checks its object, by the exact last name.
    bool CreateFolder(std::u16string_view path) override;
    std::unique_ptr<NewFile> CreateFile(std::u16string_view path) override;
};

// Opens or creates (NT create disposition and options) one name inside a held folder, never
// through a link at that name; INVALID_HANDLE_VALUE on failure, with the NT status in *status.
// No path is walked. (HANDLE and DWORD spelled out, so that this header needs no windows.h.)
void* OpenWithin(void* folder, std::wstring_view name, unsigned long access, unsigned long share,
                 unsigned long disposition, unsigned long options, long* status = nullptr);
// Marks the held object for deletion; it goes when its last handle closes.
bool FlagForDeletion(void* object);
// Whether a held folder lists exactly this name, letter case and all (a name is no pattern);
// nothing when that cannot be told. Read through a handle of its own, so that a listing of the
// folder keeps its place.
std::optional<bool> ListsName(void* folder, std::wstring_view name);
// Where a held object really is, in the system's own terms and in capitals (the volume's
// device on Windows, the drive letter under Wine); empty when that cannot be told.
std::wstring ObjectNameOf(void* object);

// The path handed to Win32: the \\?\ form of a full "X:\..." path, which takes every name as
// it stands; empty for anything else, and for a path with an empty, "." or ".." step or a
// "/" or ":" in a name.
std::wstring Win32Path(std::u16string_view path);

}  // namespace tarvalis::win32

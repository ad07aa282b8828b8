#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvalis {

// A file being written; nothing of it counts until Finish returns true.
class HostWriter {
  public:
    virtual ~HostWriter() = default;
    virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
    // Flushes to the disk and closes.
    virtual bool Finish() = 0;
};

class HostReader {
  public:
    virtual ~HostReader() = default;
    // Up to buffer.size() bytes; 0 at the end, -1 on failure.
    virtual long long Read(std::span<std::uint8_t> buffer) = 0;
};

// A folder of the computer, opened once and held: every name below it is reached from that
// descriptor, one name at a time, never through a link, so that the folder stays the one
// checked however its path changes meanwhile. Relative paths are "a\b".
class HostFolder {
  public:
    virtual ~HostFolder() = default;
    // Makes the folder and every missing one above it (below the held folder).
    virtual bool MakeFolders(std::u16string_view relative) = 0;
    // A new file; fails when the path exists already. Durable only after Sync.
    virtual std::unique_ptr<HostWriter> CreateNew(std::u16string_view relative) = 0;
    // A regular file, opened without waiting on it; nothing for anything else.
    virtual std::unique_ptr<HostReader> Open(std::u16string_view relative) = 0;
    // Removes a file (a copy left half-made).
    virtual bool RemoveFile(std::u16string_view relative) = 0;
    // Appends one line (a line break is added). Durable only after Sync.
    virtual bool AppendLine(std::u16string_view relative, std::u16string_view line) = 0;
    // Everything written in the folder so far is on the disk.
    virtual bool Sync() = 0;
};

// Files of the computer beside the drive being cleaned: the quarantine folder. Host paths are
// the system's own, as text.
class HostFiles {
  public:
    virtual ~HostFiles() = default;
    // Whether the host path (or, when it does not exist yet, the nearest folder above it that
    // does) lies on the drive: under its root folder or on its volume.
    virtual bool IsOnDrive(std::u16string_view hostPath, std::u16string_view drive) = 0;
    // The host path of a drive-relative path ("a\b") inside a folder.
    virtual std::u16string Join(std::u16string_view folder, std::u16string_view relative) = 0;
    // The names of the folders in a folder, sorted.
    virtual std::vector<std::u16string> ListFolders(std::u16string_view hostPath) = 0;
    // The folder, made first when create is set, opened and held. With a drive, nothing when
    // the folder lies on it (as IsOnDrive, judged on the opened folder itself).
    virtual std::unique_ptr<HostFolder> OpenFolder(std::u16string_view hostPath,
                                                   std::u16string_view drive, bool create) = 0;
};

}  // namespace tarvalis

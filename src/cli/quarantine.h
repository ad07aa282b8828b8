#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_files.h"

namespace tarvalis {

// One quarantined item, one line of the manifest.
struct QuarantineItem {
    enum Kind { File, Folder, Link } kind = File;
    std::u16string path;  // relative to the drive's root, its real names, "\" between them
    std::uint64_t size = 0;
    std::u16string sha256;
    std::uint32_t attributes = 0;
    std::u16string time;  // ISO 8601
};

inline constexpr std::u16string_view kManifestName = u"manifest.tsv";
inline constexpr std::u16string_view kDataFolder = u"data";

std::u16string ManifestLine(const QuarantineItem& item);
std::optional<QuarantineItem> ParseManifestLine(std::u16string_view line);

// Copies each file into the quarantine folder, with its manifest line, before it lets the
// deletion through; a file whose copy fails is not deleted, and the reason is kept. A folder's
// own line is written once it is gone. Attributes are those the entry had before the cleaner
// reset them.
class QuarantineFileSystem : public FileSystem {
  public:
    QuarantineFileSystem(FileSystem& inner, HostFiles& host, std::u16string drive,
                         std::u16string folder, std::u16string time);

    // Writes the manifest's first lines; false when the folder cannot be made or written.
    bool Begin(std::u16string_view label, std::u16string_view serial);

    // Each listing's deletions and attribute changes come back here by path, to be copied
    // and recorded first.
    std::unique_ptr<DirListing> OpenListing(std::u16string_view folderPath, bool wantSize) override;
    std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view folderPath,
                                                 bool (*sizeWanted)(std::u16string_view)) override;
    std::optional<std::uint32_t> GetAttributes(std::u16string_view path) override {
        return inner_.GetAttributes(path);
    }
    bool SetAttributes(std::u16string_view path, std::uint32_t attributes) override;
    bool DeleteFile(std::u16string_view path) override;
    bool RemoveFolder(std::u16string_view path) override;
    long long ReadAt(std::u16string_view path, std::uint64_t offset,
                     std::span<std::uint8_t> buffer) override {
        return inner_.ReadAt(path, offset, buffer);
    }
    bool CanChangeAttributes(std::u16string_view drive) override {
        return inner_.CanChangeAttributes(drive);
    }
    std::unique_ptr<DriveHold> HoldDrive(std::u16string_view drive) override {
        return inner_.HoldDrive(drive);
    }

    // Why an item at or under the path was kept; empty when none was.
    std::u16string ReasonFor(std::u16string_view path);

  private:
    class Listing;
    std::unique_ptr<DirListing> Wrap(std::u16string_view folderPath,
                                     std::unique_ptr<DirListing> listing);
    std::uint32_t OriginalAttributes(std::u16string_view path);
    std::u16string RealPath(std::u16string_view path);
    bool Copy(std::u16string_view path, std::u16string& reason);
    void Keep(std::u16string_view path, std::u16string reason);

    FileSystem& inner_;
    HostFiles& host_;
    std::u16string drive_, folder_, time_, manifest_;
    std::mutex mutex_;
    std::map<std::u16string, std::uint32_t> originals_;  // lower-cased path -> attributes
    std::set<std::u16string> copied_;
    std::map<std::u16string, std::u16string> reasons_;
};

struct RestoreResult {
    int files = 0, folders = 0;
    std::vector<std::u16string> errors;  // one line each
    bool manifestRead = false;
    bool stopped = false;
};

// Puts every item of the quarantine folder back on the drive: names, bytes (checked against
// the manifest), attributes. An existing file is never overwritten. A stop request ends it
// between two items, so that no file is left half-written on the drive.
RestoreResult RestoreQuarantine(HostFiles& host, FileSystem& files, std::u16string_view folder,
                                std::u16string_view drive, const std::function<bool()>& stopped);

// The drive's serial as the manifest records it, or empty.
std::u16string ManifestSerial(HostFiles& host, std::u16string_view folder);

}  // namespace tarvalis

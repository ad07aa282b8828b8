#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/file_system.h"
#include "platform/host_files.h"

namespace tarvalis {

// Copies each file into the quarantine folder, with its manifest line, and lets the deletion
// through only once both are on the disk; a file whose copy fails is not deleted, and the
// reason is kept. A folder's own line is written once it is gone. Every item is known by its
// real name on the drive, as the file system resolves it, so that names that differ only in
// letter case stay two items. Attributes and status are those the entry had before the
// cleaner changed anything. Once stopped says so, nothing more is deleted.
class QuarantineFileSystem : public FileSystem {
  public:
    QuarantineFileSystem(
        FileSystem& inner, HostFiles& host, std::u16string drive, std::u16string folder,
        std::u16string time, std::function<bool()> stopped = [] { return false; });
    ~QuarantineFileSystem() override;

    // Opens the folder (never one on the drive) and writes the manifest's first lines; false
    // when the folder cannot be had or written.
    bool Begin(std::u16string_view label, std::u16string_view serial);
    // The last lines on the disk; false when they could not be written.
    bool End();

    // A folder listed without sizes is one being emptied: its files are copied a batch at a
    // time, with one sync for the batch. Each listing's deletions and attribute changes come
    // back here by path, to be copied and recorded first.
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
    FailureReason LastError() override { return inner_.LastError(); }
    // A move within the drive loses nothing and replaces nothing: there is nothing to keep, and
    // the manifest, a list of what is put back, has no line for it.
    bool MoveWithinDrive(std::u16string_view from, std::u16string_view to) override {
        return inner_.MoveWithinDrive(from, to);
    }
    std::optional<std::u16string> RealPath(std::u16string_view path) override {
        return inner_.RealPath(path);
    }
    bool WouldAllow(std::u16string_view path, FileChange change) override {
        return inner_.WouldAllow(path, change);
    }
    std::optional<EntryStatus> GetStatus(std::u16string_view path) override {
        return inner_.GetStatus(path);
    }

    // Why an item at or under the path was kept; empty when none was.
    std::u16string ReasonFor(std::u16string_view path);

  private:
    class Listing;
    std::unique_ptr<DirListing> Wrap(std::u16string_view folderPath,
                                     std::unique_ptr<DirListing> listing);
    struct Original {
        std::uint32_t attributes = 0;
        std::optional<EntryStatus> status;
    };
    Original Remember(const std::u16string& real);
    void RememberFolderOf(const std::u16string& real);
    bool Copy(const std::u16string& real, std::u16string& reason, bool sync = true);
    void CopyAhead(const std::u16string& folder);
    bool Append(std::u16string_view line);
    void Keep(const std::u16string& real, std::u16string reason);

    FileSystem& inner_;
    HostFiles& host_;
    std::u16string drive_, folderPath_, time_;
    std::function<bool()> stopped_;
    std::unique_ptr<HostFolder> folder_;
    std::mutex mutex_;
    std::map<std::u16string, Original> originals_;  // by real path
    std::set<std::u16string> copied_;
    std::set<std::u16string> emptying_;                 // folders listed to be emptied
    std::map<std::u16string, std::int64_t> copyTimes_;  // copied ahead -> its time then
    // Copies that failed, with their reason: not tried again, and their files not deleted,
    // unless the entry's attributes were changed since (a reset may make it readable).
    struct Failed {
        std::u16string reason;
        bool retry = false;
    };
    std::map<std::u16string, Failed> failed_;
    std::map<std::u16string, std::u16string> reasons_;
};

}  // namespace tarvalis

#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace tarvalis {

// Every read goes to the real file system; every write is only remembered, and later reads
// see it as done: a deleted entry no longer lists, a reset attribute reads back. The drive is
// left byte for byte and attribute for attribute as it was, while the cleaner takes the same
// turns as in a real run: entries are known by their real names, as the real file system
// resolves them (names that differ only in letter case stay apart), and a write is refused
// where the real one would be, by the entry's kind and this user's permissions.
class DryRunFileSystem : public FileSystem {
  public:
    explicit DryRunFileSystem(FileSystem& real) : real_(real) {}

    std::unique_ptr<DirListing> OpenListing(std::u16string_view folderPath, bool wantSize) override;
    std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view folderPath,
                                                 bool (*sizeWanted)(std::u16string_view)) override;
    std::optional<std::uint32_t> GetAttributes(std::u16string_view path) override;
    bool SetAttributes(std::u16string_view path, std::uint32_t attributes) override;
    bool DeleteFile(std::u16string_view path) override;
    bool RemoveFolder(std::u16string_view path) override;
    long long ReadAt(std::u16string_view path, std::uint64_t offset,
                     std::span<std::uint8_t> buffer) override;
    bool CanChangeAttributes(std::u16string_view drive) override {
        return real_.CanChangeAttributes(drive);
    }
    std::optional<std::u16string> RealPath(std::u16string_view path) override;
    bool WouldAllow(std::u16string_view path, FileChange change) override {
        return real_.WouldAllow(path, change);
    }
    std::unique_ptr<DriveHold> HoldDrive(std::u16string_view drive) override {
        return real_.HoldDrive(drive);
    }
    // A change refused here was never asked of the system, which then has no reason to give.
    FailureReason LastError() override { return {}; }
    // The entry then lists at its new path, with all it holds, and no longer at the old one.
    bool MoveWithinDrive(std::u16string_view from, std::u16string_view to) override;

    bool IsGone(std::u16string_view path);

  private:
    class Listing;
    // Whether anything was deleted or moved.
    bool Changed() const { return anythingGone_.load(std::memory_order_acquire); }
    bool Moved() const { return anythingMoved_.load(std::memory_order_acquire); }
    // GetAttributes of a listed entry whose real path is key, from what its listing read.
    std::optional<std::uint32_t> ListedAttributes(std::optional<std::uint32_t> real,
                                                  const std::u16string& key);
    // The attributes read of the entry at real, as the writes remembered change them.
    std::optional<std::uint32_t> Overlaid(const std::u16string& real,
                                          std::optional<std::uint32_t> attributes);
    // Where a path stands on the real drive: its real drive-relative path, gone or not, and
    // the length of the part that a move brought there (0 when none did).
    struct Place {
        std::u16string real;
        std::size_t moved = 0;
    };
    // The real drive-relative path the real run would act on, gone or not.
    std::optional<Place> Resolve(std::u16string_view path);
    // The asked path with a moved entry's new place swapped for its real one.
    std::u16string Translate(std::u16string_view path, std::size_t& moved);
    // Gone, or moved away while not reached through its new place; a moved entry's folders
    // above it no longer hold it, so their going does not take it along.
    bool GoneLocked(std::u16string key, std::size_t floor = 0);
    void MarkGone(const std::u16string& real);
    std::u16string Full(std::u16string_view drivePath, std::u16string_view real);
    // GetAttributes of the entry the path resolved to (real).
    std::optional<std::uint32_t> AttributesAt(std::u16string_view path, const std::u16string& real);
    std::unique_ptr<DirListing> Filter(std::u16string_view folderPath,
                                       std::unique_ptr<DirListing> listing);

    FileSystem& real_;
    std::mutex mutex_;
    std::set<std::u16string> gone_;                    // real drive-relative paths
    std::set<std::u16string> goneParents_;             // the folders they were in
    std::map<std::u16string, std::uint32_t> changed_;  // real path -> bits set
    std::map<std::u16string, std::u16string> moved_;   // new drive-relative path -> real path
    std::set<std::u16string> movedAway_;               // the real paths moved
    std::map<std::u16string, std::vector<DirEntry>> arrived_;  // real folder -> entries moved in
    // Set, under the mutex, with the first entry gone or moved: until then every listing and
    // read goes through as the drive has it, with no lock taken for it.
    std::atomic<bool> anythingGone_{false};
    std::atomic<bool> anythingMoved_{false};
};

// Counts the entries listed and keeps the folder opened last, for a progress line; passes
// everything else through.
class CountingFileSystem : public ForwardingFileSystem {
  public:
    explicit CountingFileSystem(FileSystem& inner) : ForwardingFileSystem(inner) {}

    std::unique_ptr<DirListing> OpenListing(std::u16string_view folderPath, bool wantSize) override;
    std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view folderPath,
                                                 bool (*sizeWanted)(std::u16string_view)) override;

    std::uint64_t Examined() const { return examined_.load(); }
    std::u16string CurrentFolder();

  private:
    class Listing;
    std::unique_ptr<DirListing> Count(std::u16string_view folderPath,
                                      std::unique_ptr<DirListing> listing);

    std::atomic<std::uint64_t> examined_{0};
    std::mutex mutex_;
    std::u16string folder_;
};

}  // namespace tarvalis

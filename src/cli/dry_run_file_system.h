#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/file_system.h"

namespace tarvalis {

// Every read goes to the real file system; every write is only remembered, and later reads
// see it as done: a deleted entry no longer lists, a reset attribute reads back. The drive is
// left byte for byte and attribute for attribute as it was, while the cleaner takes the same
// turns as in a real run.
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
    std::unique_ptr<DriveHold> HoldDrive(std::u16string_view drive) override {
        return real_.HoldDrive(drive);
    }

    bool IsGone(std::u16string_view path);

  private:
    class Listing;
    bool AnyGone();
    std::unique_ptr<DirListing> Filter(std::u16string_view folderPath,
                                       std::unique_ptr<DirListing> listing);

    FileSystem& real_;
    std::mutex mutex_;
    std::set<std::u16string> gone_;                    // lower-cased paths
    std::set<std::u16string> goneParents_;             // the folders they were in
    std::map<std::u16string, std::uint32_t> changed_;  // lower-cased path -> bits set
};

// Counts the entries listed and keeps the folder opened last, for a progress line; passes
// everything else through.
class CountingFileSystem : public FileSystem {
  public:
    explicit CountingFileSystem(FileSystem& inner) : inner_(inner) {}

    std::unique_ptr<DirListing> OpenListing(std::u16string_view folderPath, bool wantSize) override;
    std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view folderPath,
                                                 bool (*sizeWanted)(std::u16string_view)) override;
    std::optional<std::uint32_t> GetAttributes(std::u16string_view path) override {
        return inner_.GetAttributes(path);
    }
    bool SetAttributes(std::u16string_view path, std::uint32_t attributes) override {
        return inner_.SetAttributes(path, attributes);
    }
    bool DeleteFile(std::u16string_view path) override { return inner_.DeleteFile(path); }
    bool RemoveFolder(std::u16string_view path) override { return inner_.RemoveFolder(path); }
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

    std::uint64_t Examined() const { return examined_.load(); }
    std::u16string CurrentFolder();

  private:
    class Listing;
    std::unique_ptr<DirListing> Count(std::u16string_view folderPath,
                                      std::unique_ptr<DirListing> listing);

    FileSystem& inner_;
    std::atomic<std::uint64_t> examined_{0};
    std::mutex mutex_;
    std::u16string folder_;
};

}  // namespace tarvalis

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tarvalis::test {

// A FileSystem that passes every call to another one, except where a test has planted a fault:
// paths that cannot be deleted (held open by another process), folders that cannot be listed,
// files that cannot be opened for reading, and a drive that vanishes after a number of
// operations. Paths compare without regard to letter case, as drive paths do.
class FaultyFileSystem : public FileSystem {
  public:
    enum class Op {
        OpenListing,
        Next,
        GetAttributes,
        SetAttributes,
        DeleteFile,
        RemoveFolder,
        ReadAt,
        MoveWithinDrive
    };

    explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}

    std::unique_ptr<DirListing> OpenListing(std::u16string_view folderPath, bool wantSize) override;
    std::optional<std::uint32_t> GetAttributes(std::u16string_view path) override;
    bool SetAttributes(std::u16string_view path, std::uint32_t attributes) override;
    bool DeleteFile(std::u16string_view path) override;
    bool RemoveFolder(std::u16string_view path) override;
    long long ReadAt(std::u16string_view path, std::uint64_t offset,
                     std::span<std::uint8_t> buffer) override;
    // Not counted among the operations: the inner answer unless attributesChangeable says.
    bool CanChangeAttributes(std::u16string_view drive) override {
        return attributesChangeable.value_or(inner_.CanChangeAttributes(drive));
    }
    // Not counted either: the clean's pin of its drive, passed on.
    std::unique_ptr<DriveHold> HoldDrive(std::u16string_view drive) override {
        return inner_.HoldDrive(drive);
    }
    // Counted with the source's path; a locked source does not move.
    bool MoveWithinDrive(std::u16string_view from, std::u16string_view to) override;

    // Not counted either: what a wrapper above asks of the entries.
    std::optional<std::u16string> RealPath(std::u16string_view path) override {
        return inner_.RealPath(path);
    }
    bool WouldAllow(std::u16string_view path, FileChange change) override {
        return inner_.WouldAllow(path, change);
    }
    std::optional<EntryStatus> GetStatus(std::u16string_view path) override {
        return inner_.GetStatus(path);
    }

    std::optional<bool> attributesChangeable;
    std::vector<std::u16string> locked;      // DeleteFile, RemoveFolder and moves fail
    std::vector<std::u16string> unlistable;  // OpenListing fails ("E:\a" and "E:\a\" alike)
    std::vector<std::u16string> unreadable;  // ReadAt fails
    std::vector<std::u16string> unsettable;  // SetAttributes fails
    // After this many operations the drive is gone: that call and every later one fails, and
    // listings already open end.
    std::optional<long> vanishAfter;
    // Called before each operation, with its number counted from 1 (a listing's Next counts).
    std::function<void(long number, Op op, std::u16string_view path)> beforeEach;

    long operations() const { return operations_; }
    int openListings() const { return openListings_; }
    int peakListings() const { return peakListings_; }
    bool vanished() const { return vanishAfter && operations_ > *vanishAfter; }
    // Every call as it came, for tests that look at what was touched and in what order.
    struct Call {
        Op op;
        std::u16string path;
    };
    std::vector<Call> calls;

  private:
    class Listing;
    // Counts the operation, runs the hook; false when the drive has vanished.
    bool Begin(Op op, std::u16string_view path);

    FileSystem& inner_;
    long operations_ = 0;
    int openListings_ = 0;
    int peakListings_ = 0;
};

}  // namespace tarvalis::test

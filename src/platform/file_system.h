#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/failure_reason.h"

namespace tarvalis {

// Windows attribute bits, the only form in which the core sees attributes.
constexpr std::uint32_t kAttrReadOnly = 1;
constexpr std::uint32_t kAttrHidden = 2;
constexpr std::uint32_t kAttrSystem = 4;
constexpr std::uint32_t kAttrDirectory = 16;
constexpr std::uint32_t kAttrArchive = 32;
constexpr std::uint32_t kAttrNormal = 128;
constexpr std::uint32_t kAttrReparsePoint = 1024;

struct DirEntry {
    std::u16string name;
    bool isFolder = false;
    bool isLink = false;     // a symbolic link, junction or other reparse point
    std::uint64_t size = 0;  // only filled when the listing was opened with wantSize
    // The size was wanted but left to the file itself, to be learnt by reading it; see
    // OpenSizedListing.
    bool sizeUnknown = false;
};

// The changes a user's permissions may refuse.
enum class FileChange { Attributes, Delete };

struct EntryStatus {
    std::uint32_t mode = 0;     // the permission bits, where the drive keeps them; else 0
    std::int64_t modified = 0;  // nanoseconds since 1970 (UTC); 0 when unknown
    std::int64_t created = 0;   // the same, where the drive keeps it
    std::u16string linkTarget;  // a link's, as it holds it
    bool isLink = false;
};

// A file being written to the drive under a name of its own; removed when dropped before
// Commit.
class NewFile {
  public:
    virtual ~NewFile() = default;
    virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
    // Flushes it and gives it its name, unless an entry has taken that name meanwhile.
    virtual bool Commit() = 0;
};

class FileSystem;

// One open folder listing; released when destroyed.
//
// It also acts on its own entries, each named as Next gave it: where the platform can, from the
// folder it holds open, so that the entry acted on is the one in this folder and no path is
// walked again from the drive's root. A name that is not a single entry of this folder ("..",
// one holding a backslash) fails. By default each goes by path to the file system that handed
// the listing out, which a wrapping file system relies on to see every write.
class DirListing {
  public:
    // files and folderPath: whose path calls the entry operations fall back on.
    DirListing(FileSystem& files, std::u16string_view folderPath)
        : files_(files), folder_(folderPath) {}
    virtual ~DirListing() = default;
    DirListing(const DirListing&) = delete;
    DirListing& operator=(const DirListing&) = delete;

    // The next entry in the order the file system gives; false at the end or on failure.
    virtual bool Next(DirEntry& entry) = 0;

    // As the FileSystem calls of the same names, on the entry of this folder.
    virtual std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view name,
                                                         bool (*sizeWanted)(std::u16string_view));
    virtual std::optional<std::uint32_t> GetAttributes(std::u16string_view name);
    virtual bool SetAttributes(std::u16string_view name, std::uint32_t attributes);
    virtual bool DeleteFile(std::u16string_view name);
    virtual bool RemoveFolder(std::u16string_view name);
    virtual long long ReadAt(std::u16string_view name, std::uint64_t offset,
                             std::span<std::uint8_t> buffer);
    virtual bool WouldAllow(std::u16string_view name, FileChange change);

    // The folder's drive path, as it was opened.
    const std::u16string& folderPath() const { return folder_; }

  protected:
    // The entry's path, or empty when the name is not one entry's.
    std::u16string PathOf(std::u16string_view name) const;
    FileSystem& files() const { return files_; }

  private:
    FileSystem& files_;
    std::u16string folder_;
};

// Whether a name can be one entry of a folder: not empty, ".", "..", nor holding a separator.
inline bool IsEntryName(std::u16string_view name) {
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(u"\\/") == std::u16string_view::npos;
}

// What a drive's paths are reached through while it lives; see FileSystem::HoldDrive.
class DriveHold {
  public:
    virtual ~DriveHold() = default;
};

// Paths are drive strings with backslash-separated names ("E:\a\b"). No operation follows a
// link: a link is listed with isLink, never entered, and deleted as the link itself. A name
// that the path syntax cannot hold is listed, but every operation on its path fails.
class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // Lists every entry of a folder (hidden and system ones too; "." and ".." may come, as
    // FindFirstFile gives them below a root). Nothing when it cannot be opened. Costs no more
    // than the platform's own folder read: sizes are read only when asked.
    virtual std::unique_ptr<DirListing> OpenListing(std::u16string_view folderPath,
                                                    bool wantSize) = 0;
    // As OpenListing with wantSize, except that only entries whose names pass sizeWanted need
    // their size; the others may list 0. Where the folder read gives no sizes (Linux), this
    // saves a stat for every entry whose size would not be looked at. There a file's size may
    // also be left unknown (sizeUnknown) while most of the files of the drive whose size was
    // wanted were read all the same: a look of its own then costs more than it saves, and the
    // reader learns the size from the file, whose read stops at its end.
    virtual std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view folderPath,
                                                         bool (*sizeWanted)(std::u16string_view)) {
        (void)sizeWanted;
        return OpenListing(folderPath, true);
    }
    // Windows attribute bits of the path itself; nothing when they cannot be read.
    virtual std::optional<std::uint32_t> GetAttributes(std::u16string_view path) = 0;
    // Sets the attribute bits (kAttrNormal alone clears read-only, hidden, system, archive).
    virtual bool SetAttributes(std::u16string_view path, std::uint32_t attributes) = 0;
    // Deletes a file, or a link as the link itself; fails on a folder or a read-only file.
    virtual bool DeleteFile(std::u16string_view path) = 0;
    // Removes an empty folder, or a link to a folder as the link itself.
    virtual bool RemoveFolder(std::u16string_view path) = 0;
    // Opens for reading only, letting others read too, and reads up to buffer.size() bytes at
    // offset. Returns the byte count read, or -1 when the file cannot be opened or read.
    virtual long long ReadAt(std::u16string_view path, std::uint64_t offset,
                             std::span<std::uint8_t> buffer) = 0;
    // Why the last SetAttributes, DeleteFile or RemoveFolder of this thread failed; none when
    // it succeeded or the system gave no reason.
    virtual FailureReason LastError() { return {}; }
    // Whether the file system of a drive ("E:") lets this program change Windows attributes
    // at all. Windows always does; a Linux driver may keep them out of reach (exFAT).
    virtual bool CanChangeAttributes(std::u16string_view drive) {
        (void)drive;
        return true;
    }
    // Pins a drive ("E:") to the folder that stands for it now, for the length of a clean:
    // while the hold lives, every path of the drive is reached from that folder, and fails as
    // on a vanished drive once the drive no longer names it. Nothing where paths need no pin.
    virtual std::unique_ptr<DriveHold> HoldDrive(std::u16string_view drive) {
        (void)drive;
        return nullptr;
    }
    // Moves a file, a folder with all it holds, or a link as the link, to another path of the
    // same drive. Never replaces what is there (in any letter case), never leaves the drive;
    // false when it cannot be done so, as where the file system offers no such move.
    virtual bool MoveWithinDrive(std::u16string_view from, std::u16string_view to) {
        (void)from;
        (void)to;
        return false;
    }

    // The drive-relative path ("a\b") of the entry that a path names, each name as the drive
    // spells it and as every other operation here would resolve it: the entry acted on. Nothing
    // when the path names no entry.
    virtual std::optional<std::u16string> RealPath(std::u16string_view path) {
        (void)path;
        return std::nullopt;
    }
    // Whether this program's user may make the change, as the operation itself would judge it
    // (a folder's permissions, the owner, a read-only folder emptied); true where that cannot
    // be told without making it.
    virtual bool WouldAllow(std::u16string_view path, FileChange change) {
        (void)path;
        (void)change;
        return true;
    }
    // What the attributes do not hold of an entry, for putting it back as it was.
    virtual std::optional<EntryStatus> GetStatus(std::u16string_view path) {
        (void)path;
        return std::nullopt;
    }
    // Sets the permissions and times of an entry, never through a link (a link's own times).
    virtual bool SetStatus(std::u16string_view path, const EntryStatus& status) {
        (void)path;
        (void)status;
        return false;
    }
    // A new folder with exactly this last name; one that is there already is fine.
    virtual bool CreateFolder(std::u16string_view path) {
        (void)path;
        return false;
    }
    // A new file with exactly this last name, written beside it under another name and given
    // its own only by Commit, which replaces nothing.
    virtual std::unique_ptr<NewFile> CreateFile(std::u16string_view path) {
        (void)path;
        return nullptr;
    }
    // A new symbolic link to target ("/" between names, as the link holds it).
    virtual bool CreateLink(std::u16string_view path, std::u16string_view target) {
        (void)path;
        (void)target;
        return false;
    }
};

// A file system that passes every call to another one: the base of the wrappers that change
// a few calls and must pass the rest on untouched (the drive's hold, a move, a real name), so
// that an operation added here can never be left out of one of them. The listings are passed
// on as the inner file system gives them, whose entry operations are its own: a wrapper that
// changes a write must hand out listings of its own, whose writes come back to it. The dry
// run and the quarantine keep to FileSystem itself: a write that reached them unknown must
// fail, not happen.
class ForwardingFileSystem : public FileSystem {
  public:
    explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

    std::unique_ptr<DirListing> OpenListing(std::u16string_view folderPath,
                                            bool wantSize) override {
        return inner_.OpenListing(folderPath, wantSize);
    }
    std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view folderPath,
                                                 bool (*sizeWanted)(std::u16string_view)) override {
        return inner_.OpenSizedListing(folderPath, sizeWanted);
    }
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
    FailureReason LastError() override { return inner_.LastError(); }
    bool CanChangeAttributes(std::u16string_view drive) override {
        return inner_.CanChangeAttributes(drive);
    }
    std::unique_ptr<DriveHold> HoldDrive(std::u16string_view drive) override {
        return inner_.HoldDrive(drive);
    }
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
    bool SetStatus(std::u16string_view path, const EntryStatus& status) override {
        return inner_.SetStatus(path, status);
    }
    bool CreateFolder(std::u16string_view path) override { return inner_.CreateFolder(path); }
    std::unique_ptr<NewFile> CreateFile(std::u16string_view path) override {
        return inner_.CreateFile(path);
    }
    bool CreateLink(std::u16string_view path, std::u16string_view target) override {
        return inner_.CreateLink(path, target);
    }

  protected:
    FileSystem& inner_;
};

// A listing that passes every call to a listing of the file system it wraps: the base of the
// wrappers' listings, which change a few calls and pass the rest on, so that an entry
// operation added here is never left out of one of them. Its changes go to the inner listing,
// or, for a wrapper that must see each change itself (the dry run, the quarantine), by path to
// that wrapper. A subfolder's listing is the inner listing's, as Wrap hands it out.
class ForwardingListing : public DirListing {
  public:
    enum class Changes { ToInner, ByPath };

    // owner: the wrapping file system, which the path calls go to.
    ForwardingListing(FileSystem& owner, std::u16string_view folderPath,
                      std::unique_ptr<DirListing> inner, Changes changes)
        : DirListing(owner, folderPath), inner_(std::move(inner)), changes_(changes) {}

    bool Next(DirEntry& entry) override { return inner_->Next(entry); }
    std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view name,
                                                 bool (*sizeWanted)(std::u16string_view)) override {
        if (!IsEntryName(name)) return nullptr;
        // The subfolder's path as the listing below made it, rather than made again at every
        // layer: a sweep opens a listing for every folder of the drive.
        auto below = inner_->OpenSizedListing(name, sizeWanted);
        const std::u16string_view path = below ? std::u16string_view(below->folderPath()) : u"";
        return Wrap(path, std::move(below));
    }
    std::optional<std::uint32_t> GetAttributes(std::u16string_view name) override {
        return inner_->GetAttributes(name);
    }
    bool SetAttributes(std::u16string_view name, std::uint32_t attributes) override {
        return changes_ == Changes::ToInner ? inner_->SetAttributes(name, attributes)
                                            : DirListing::SetAttributes(name, attributes);
    }
    bool DeleteFile(std::u16string_view name) override {
        return changes_ == Changes::ToInner ? inner_->DeleteFile(name)
                                            : DirListing::DeleteFile(name);
    }
    bool RemoveFolder(std::u16string_view name) override {
        return changes_ == Changes::ToInner ? inner_->RemoveFolder(name)
                                            : DirListing::RemoveFolder(name);
    }
    long long ReadAt(std::u16string_view name, std::uint64_t offset,
                     std::span<std::uint8_t> buffer) override {
        return inner_->ReadAt(name, offset, buffer);
    }
    bool WouldAllow(std::u16string_view name, FileChange change) override {
        return inner_->WouldAllow(name, change);
    }

  protected:
    // The subfolder's listing (path: its drive path with a trailing backslash) as the wrapper
    // hands it out; nothing when inner is nothing.
    virtual std::unique_ptr<DirListing> Wrap(std::u16string_view path,
                                             std::unique_ptr<DirListing> inner) = 0;
    DirListing& inner() const { return *inner_; }

  private:
    std::unique_ptr<DirListing> inner_;
    Changes changes_;
};

inline std::u16string DirListing::PathOf(std::u16string_view name) const {
    if (!IsEntryName(name)) return {};
    std::u16string path;
    path.reserve(folder_.size() + 1 + name.size() + 1);  // and the backslash a folder's adds
    path = folder_;
    if (path.empty() || path.back() != u'\\') path += u'\\';
    path += name;
    return path;
}

inline std::unique_ptr<DirListing> DirListing::OpenSizedListing(
    std::u16string_view name, bool (*sizeWanted)(std::u16string_view)) {
    auto path = PathOf(name);
    if (path.empty()) return nullptr;
    path += u'\\';
    return files_.OpenSizedListing(path, sizeWanted);
}

inline std::optional<std::uint32_t> DirListing::GetAttributes(std::u16string_view name) {
    auto path = PathOf(name);
    if (path.empty()) return std::nullopt;
    return files_.GetAttributes(path);
}

inline bool DirListing::SetAttributes(std::u16string_view name, std::uint32_t attributes) {
    auto path = PathOf(name);
    return !path.empty() && files_.SetAttributes(path, attributes);
}

inline bool DirListing::DeleteFile(std::u16string_view name) {
    auto path = PathOf(name);
    return !path.empty() && files_.DeleteFile(path);
}

inline bool DirListing::RemoveFolder(std::u16string_view name) {
    auto path = PathOf(name);
    return !path.empty() && files_.RemoveFolder(path);
}

inline long long DirListing::ReadAt(std::u16string_view name, std::uint64_t offset,
                                    std::span<std::uint8_t> buffer) {
    auto path = PathOf(name);
    if (path.empty()) return -1;
    return files_.ReadAt(path, offset, buffer);
}

inline bool DirListing::WouldAllow(std::u16string_view name, FileChange change) {
    auto path = PathOf(name);
    // What is no entry's name is the operation's to refuse.
    return path.empty() || files_.WouldAllow(path, change);
}

}  // namespace tarvalis

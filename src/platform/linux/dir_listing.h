#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_system.h"
#include "platform/linux/dos_attributes.h"
#include "platform/linux/path_walk.h"

namespace tarvalis::linuxfs {

// The deletions of a stat'ed entry as the path calls make them; defined beside them.
bool DeleteTarget(Target& t, MountStores& mounts);
bool RemoveFolderTarget(Target& t, MountStores& mounts);
// WouldAllow of a stat'ed entry.
bool WouldAllowTarget(const Target& t, FileChange change, MountStores& mounts);

// One folder read straight from getdents64 into a buffer of its own, without the C library's
// DIR, whose opening costs a stat and a fcntl of every folder listed.
class LinuxDirListing : public DirListing {
  public:
    // Sizes: none, all (wantSize), or only for the names that sizeWanted passes.
    // files and path: the owner and the folder's drive path, for DirListing.
    // folderPath: the folder's path from the drive's root by the names on disk.
    LinuxDirListing(FileSystem& files, std::u16string_view path, const DriveMap& drives,
                    HeldRoots& roots, MountStores& mounts, std::shared_ptr<RootHandle> root,
                    std::string folderPath, Fd fd, bool wantSize,
                    bool (*sizeWanted)(std::u16string_view))
        : DirListing(files, path),
          drives_(drives),
          roots_(roots),
          mounts_(mounts),
          root_(std::move(root)),
          folderPath_(std::move(folderPath)),
          fd_(std::move(fd)),
          wantSize_(wantSize),
          sizeWanted_(sizeWanted),
          readLean_(roots.ReadLean(path.empty() ? u'\0' : path[0])) {}

    bool Next(DirEntry& entry) override;
    // Each reaches the entry from this folder's descriptor, through no link and on the drive's
    // own mount alone, as the path calls reach the last component of a path. A subfolder is
    // listed as the path call would list it, and not once the drive is gone. A change fails,
    // as a path call would, once the drive no longer names the root this folder was reached
    // from; reads go on within the folder held, as its listing does.
    std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view name,
                                                 bool (*sizeWanted)(std::u16string_view)) override;
    std::optional<std::uint32_t> GetAttributes(std::u16string_view name) override;
    bool SetAttributes(std::u16string_view name, std::uint32_t attributes) override;
    bool DeleteFile(std::u16string_view name) override;
    bool RemoveFolder(std::u16string_view name) override;
    bool WouldAllow(std::u16string_view name, FileChange change) override;
    // One open relative to the folder, checked on the descriptor opened (a regular file on the
    // drive's mount: a link is refused by the open, a pipe or device is closed unread), one read,
    // none where the file ends before offset.
    long long ReadAt(std::u16string_view name, std::uint64_t offset,
                     std::span<std::uint8_t> buffer) override;

  private:
    struct Record {
        std::uint64_t d_ino;
        std::int64_t d_off;
        unsigned short d_reclen;
        unsigned char d_type;
        char d_name[1];
    };

    const Record* NextRecord() {
        if (at_ == end_ && !Refill()) return nullptr;
        auto* record =
            reinterpret_cast<const Record*>(reinterpret_cast<const char*>(buffer_) + at_);
        at_ += record->d_reclen;
        return record;
    }
    // The folder's next records into the buffer; false at the end or on a failure, which ends
    // a listing as readdir does.
    bool Refill();
    // The entry, stat'ed from this folder; nothing when its name or the entry will not do.
    std::optional<Target> Entry(std::u16string_view name);
    // Whether the drive still stands where this folder was reached from. A listing may take
    // a look of the last few milliseconds for it; a change never does.
    enum class Look { Fresh, Recent };
    bool DriveStillHere(Look look = Look::Fresh);
    // Whether a file whose size is wanted gets a look of its own first, or is left to be read.
    bool SizeLookPays() const;
    void Lean(int by);

    const DriveMap& drives_;
    HeldRoots& roots_;
    MountStores& mounts_;
    std::shared_ptr<RootHandle> root_;
    std::string folderPath_;
    Fd fd_;
    bool wantSize_;
    bool (*sizeWanted_)(std::u16string_view);
    std::atomic<int>* readLean_;  // the drive's; none for a path with no drive letter
    // The entry Next gave last, when its size was wanted, for a read of it that follows: its
    // record, whether its name is plain ASCII, and whether it had the look at its size.
    const Record* wanted_ = nullptr;
    std::u16string wantedName_;
    bool wantedPlain_ = false;
    bool wantedLooked_ = false;
    bool done_ = false;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    std::uint64_t buffer_[4096];  // 32 KiB, as glibc's DIR reads
};

}  // namespace tarvalis::linuxfs

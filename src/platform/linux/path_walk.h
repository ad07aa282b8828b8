#pragma once

// The walk of a drive-letter path to one entry within the drive: split, resolved component by
// component without following any link, each name matched as Windows would without regard to
// letter case. Private to the Linux file system.

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/linux/drive_map.h"
#include "platform/linux/unique_fd.h"

namespace tarvalis::linuxfs {

using Fd = UniqueFd;

std::string ProcPath(int fd);
inline bool IsDotName(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A drive's root folder, opened without following a link at its own name. While the
// descriptor is held its inode number stays its own, even once the folder is removed, so a
// folder that later takes its place at the path has another device or inode; a mount put on
// the path, or the stick's own lazily taken away, shows as another place.
struct RootHandle {
    std::string path;
    Fd fd;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t place = 0;
    // When a walk from it last found the drive still naming it (steady clock, nanoseconds).
    std::atomic<std::int64_t> seenAt{0};
    // Whether its mount lets no device be opened (nodev, as removable media are mounted):
    // 1 or 0 once looked at, -1 before.
    std::atomic<int> devicesRefused{-1};
};

// The mount an open entry lies on, or where the kernel cannot tell it, its device: two entries
// with the same place are on one mount. 0 when it cannot be read. Asks nothing of the file
// system itself, so a FUSE server that never answers cannot hold it.
std::uint64_t PlaceOf(int fd);

// Whether an open descriptor is a regular file on the mount of that place, in one look that
// waits on no file system; its size goes to size when given.
bool IsRegularOn(int fd, std::uint64_t place, std::uint64_t* size = nullptr);
// The folder name within folder opened for reading its entries, through no link and only on
// the mount of that place: another mount's root is refused before its file system is asked.
Fd OpenFolderWithin(int folder, const char* name, std::uint64_t place);
// The file name within folder opened for reading, through no link, only on the mount of the
// root's place and without waiting on a pipe. Where that mount opens no device, the open is the
// whole check: anything but a regular file fails its first read (a pipe, a folder) or its open
// (a socket, a device). Elsewhere the file is told by its descriptor, which gives its size;
// size is UINT64_MAX when none was looked at.
Fd OpenFileWithin(int folder, const char* name, RootHandle& root, std::uint64_t& size);
// Reads up to buffer.size() bytes at offset; the count read, or -1 on failure.
long long ReadFully(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer);

// A resolved path: the folder that holds the entry and the entry's name on disk. An empty
// name stands for the folder itself (the drive's root). Every folder of the walk lies on the
// drive root's own mount (rootPlace); folderPath is the folder's path from the root by the
// names on disk ("" for the root itself, else "a/b").
struct Target {
    std::shared_ptr<RootHandle> root;  // the drive's root: held, pinned or for this walk alone
    Fd ownFolder;                      // the folder opened for this path, if not the root
    int folder = -1;                   // one of the two
    std::string folderPath;
    std::string name;
    // Once StatTarget has looked: an O_PATH descriptor of the entry itself (a link included),
    // the one object that every later look and change acts on, and what it found there.
    Fd self;
    std::optional<mode_t> mode;
    uid_t uid = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t mount = 0;  // the mount's id that is never reused, for caching
    std::uint64_t place = 0;  // as PlaceOf
    std::uint64_t rootPlace = 0;
};

// Opens the entry (self) and fills its mode, identity and mount unless known; false when the
// entry cannot be looked at.
bool StatTarget(Target& t);
// Whether a stat'ed entry is a mount point (or a file bound) within the drive: like a link
// to another place, it is never entered, emptied, changed or deleted.
bool OnOtherMount(const Target& t);
// Whether a link leads to a folder within the drive. The target is found from the drive's
// root alone, beneath it, on its mount, through no further link; a link whose target lies
// elsewhere (absolute, climbing out, on another mount, or another link) leads to no folder,
// and nothing outside the drive is looked at for it. Only the target's kind is read.
bool LinksToFolder(const Target& t);
bool LinksToFolder(const RootHandle& root, const std::string& folderPath, int folder,
                   const char* name);
// An O_PATH descriptor of the entry itself, a link included; nothing is followed.
Fd OpenPath(const Target& t);

// The names of the folder searched last, by their lower-cased form, for the lookups that miss
// the exact name: the eleven fixed removals of a clean each miss several times on a clean
// root. A folder's entries cannot change without its change time moving on, so the index
// serves while that stands; a folder changed within the last second is not indexed, so that a
// change within the same clock tick cannot go unseen.
class NameIndex {
  public:
    std::optional<std::string> Find(int folder, std::u16string_view component);

  private:
    static constexpr std::size_t kMaxNames = 200000;

    bool Holds(const struct stat& st) const;
    bool Build(int folder, const struct stat& st);

    std::mutex mutex_;
    bool valid_ = false;
    struct stat key_ {};
    std::unordered_map<std::u16string, std::string> names_;
};

// The root of each drive while a listing of it is open, or while a clean pins it.
//
// Held for listings: the walks made meanwhile start from that descriptor instead of opening
// the root path again. Each still looks the path up, so a drive remapped, moved away or
// replaced by another folder is seen at once and the new folder is reached, and the root is
// let go with the last listing, so that an idle drive can be unmounted.
//
// Pinned for a clean: every walk starts from the folder that stood at the path when the clean
// began, and fails, as on a vanished drive, while the path names anything else.
class HeldRoots {
  public:
    // The root a walk starts from; forListing holds it for as long as the listing keeps it.
    std::shared_ptr<RootHandle> Root(char16_t letter, const std::filesystem::path& root,
                                     bool forListing);
    // Pins are counted; the drive is pinned to what its path named at the first. A drive whose
    // root cannot be opened then is pinned to nothing, and every walk fails.
    void Pin(char16_t letter, const std::optional<std::filesystem::path>& root);
    void Unpin(char16_t letter);
    // Whether a walk of the drive would start from this root now: the drive still names it.
    bool StillRoot(char16_t letter, const std::filesystem::path& root, const RootHandle& held);
    // Whether the files of the drive whose size a listing was asked for have been worth
    // reading: above 0, most were. Kept for the drive letter, across its listings and roots.
    std::atomic<int>* ReadLean(char16_t letter);

  private:
    struct Slot {
        std::weak_ptr<RootHandle> held;
        int pins = 0;
        std::shared_ptr<RootHandle> pinned;
    };
    static std::optional<std::size_t> Index(char16_t letter);

    std::mutex mutex_;
    std::array<Slot, 26> slots_;
    std::array<std::atomic<int>, 26> readLeans_{};
};

// Opens name within folder with flags, which hold O_NOFOLLOW; where the exact name is missing,
// the entry that equals component without regard to letter case. onDisk, when given, gets the
// name opened.
Fd OpenWithin(int folder, const std::string& name, std::u16string_view component, int flags,
              NameIndex& index, std::string* onDisk = nullptr);

// ToEntry reads the status of the last component; ToListing leaves it to the caller, who opens
// it next with OpenWithin, and holds the drive's root for as long as the listing lives.
enum class Walk { ToEntry, ToListing };

// Walks a path from the root. Each component is its exact name when that exists, else the
// first entry that equals it without regard to letter case, else the exact name (which then
// fails). The names on disk of the folders walked go to walked when given.
std::optional<Target> Resolve(const DriveMap& drives, NameIndex& index, HeldRoots& roots,
                              std::u16string_view path, Walk walk,
                              std::u16string_view* lastComponent = nullptr,
                              std::vector<std::string>* walked = nullptr);

}  // namespace tarvalis::linuxfs

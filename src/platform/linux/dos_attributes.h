#pragma once

// The Windows attribute bits of an entry, kept where its file system keeps them: vfat's
// attribute ioctls, NTFS's attribute xattr, elsewhere the xattr user.DOSATTRIB in Wine's text
// form. Read-only also follows the write permission bits. Private to the Linux file system.

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/linux/path_walk.h"

namespace tarvalis::linuxfs {

// The attribute store of each mount seen, by its unique id: a mount keeps its file system for
// its whole life and its id is never reused, so one statfs (and for FUSE one probe) serves
// every later entry on it. Without the id every entry asks again.
class MountStores {
  public:
    std::optional<int> Find(std::uint64_t mount);
    void Add(std::uint64_t mount, int store);

  private:
    static constexpr std::size_t kMaxMounts = 64;

    std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, int>> known_;
};

// Where a mount keeps the attributes: vfat's ioctls, NTFS's xattr, user.DOSATTRIB; Unsupported
// for a file system that keeps them where Linux cannot reach them (exFAT), which holds no more
// than the write permission.
enum class AttributeStore { Fat, Ntfs, DosAttrib, Unsupported };
// The store of a stat'ed entry's mount, found once for each mount.
AttributeStore StoreOf(const Target& t, MountStores& mounts);

// The attribute bits of a stat'ed entry; a link is a reparse point and nothing else. Nothing
// when the store cannot be read.
std::optional<std::uint32_t> AttributesOf(const Target& t, MountStores& mounts);
// Sets the settable bits of a stat'ed entry that is not a link, and its write permission to
// match read-only.
bool WriteAttributes(const Target& t, MountStores& mounts, std::uint32_t attributes);

// Whether the file system of a stat'ed entry lets Windows attributes be changed from Linux.
bool AttributesChangeable(const Target& t, MountStores& mounts);

}  // namespace tarvalis::linuxfs

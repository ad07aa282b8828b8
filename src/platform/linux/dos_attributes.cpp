#include "platform/linux/dos_attributes.h"

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/file_system.h"
#include "platform/linux/linux_file_system.h"
#include "text/text.h"

namespace tarvalis::linuxfs {

namespace {

constexpr long kFuseMagic = 0x65735546;
constexpr long kMsdosMagic = 0x4d44;
constexpr long kNtfsMagic = 0x5346544e;   // the old ntfs driver
constexpr long kNtfs3Magic = 0x7366746e;  // ntfs3

constexpr char kDosAttribXattr[] = "user.DOSATTRIB";
constexpr char kNtfsAttribXattr[] = "system.ntfs_attrib";

// Attribute bits that a caller may set; the rest (folder, link, normal) describe the entry.
constexpr std::uint32_t kSettable = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive |
                                    0x100u /* temporary */ | 0x1000u /* offline */ |
                                    0x2000u /* not content indexed */;
constexpr std::uint32_t kFatSettable = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

// The xattr and mode calls that take a folder and a name (Linux 6.13 and 6.6). They act on
// the one entry the name gives within the held folder without following it, which saves the
// O_PATH descriptor and the walk of its /proc path. Where the kernel lacks them, or a filter
// refuses them, the caller takes the /proc way, which answers as before.
#if defined(SYS_getxattrat)
constexpr long kSetxattrat = SYS_setxattrat;
constexpr long kGetxattrat = SYS_getxattrat;
constexpr long kRemovexattrat = SYS_removexattrat;
#elif defined(__x86_64__) || defined(__aarch64__)
constexpr long kSetxattrat = 463;
constexpr long kGetxattrat = 464;
constexpr long kRemovexattrat = 466;
#else
constexpr long kSetxattrat = -1;
constexpr long kGetxattrat = -1;
constexpr long kRemovexattrat = -1;
#endif
#if defined(SYS_fchmodat2)
constexpr long kFchmodat2 = SYS_fchmodat2;
#elif defined(__x86_64__) || defined(__aarch64__)
constexpr long kFchmodat2 = 452;
#else
constexpr long kFchmodat2 = -1;
#endif

struct XattrArgs {
    std::uint64_t value;
    std::uint32_t size;
    std::uint32_t flags;
};

std::atomic<bool> xattrAtMissing{kGetxattrat < 0};
std::atomic<bool> chmodAtMissing{kFchmodat2 < 0};
std::atomic<bool> procPathsForced{false};

// Whether a failed *at call leaves the answer to the /proc way: the call is missing, or
// refused by a filter that answers EPERM for calls it does not know.
bool TryOtherWay(std::atomic<bool>& missing) {
    if (errno == ENOSYS) missing.store(true, std::memory_order_relaxed);
    return errno == ENOSYS || errno == EPERM;
}

bool AtCallsFor(const Target& t, const std::atomic<bool>& missing) {
    return !t.name.empty() && !missing.load(std::memory_order_relaxed) &&
           !procPathsForced.load(std::memory_order_relaxed);
}

// Each answers as its path-taking namesake would for the entry, -1 with errno on failure.
long GetXattrAt(const Target& t, const char* key, void* value, std::size_t size) {
    XattrArgs args{reinterpret_cast<std::uintptr_t>(value), static_cast<std::uint32_t>(size), 0};
    return ::syscall(kGetxattrat, t.folder, t.name.c_str(), AT_SYMLINK_NOFOLLOW, key, &args,
                     sizeof args);
}

long SetXattrAt(const Target& t, const char* key, const void* value, std::size_t size) {
    XattrArgs args{reinterpret_cast<std::uintptr_t>(value), static_cast<std::uint32_t>(size), 0};
    return ::syscall(kSetxattrat, t.folder, t.name.c_str(), AT_SYMLINK_NOFOLLOW, key, &args,
                     sizeof args);
}

long RemoveXattrAt(const Target& t, const char* key) {
    return ::syscall(kRemovexattrat, t.folder, t.name.c_str(), AT_SYMLINK_NOFOLLOW, key);
}

}  // namespace

std::optional<int> MountStores::Find(std::uint64_t mount) {
    std::lock_guard guard(mutex_);
    for (const auto& [id, store] : known_)
        if (id == mount) return store;
    return std::nullopt;
}

void MountStores::Add(std::uint64_t mount, int store) {
    std::lock_guard guard(mutex_);
    if (known_.size() == kMaxMounts) known_.clear();
    known_.emplace_back(mount, store);
}

namespace {

enum class AttributeStore { Fat, Ntfs, DosAttrib };

AttributeStore StoreOf(const Target& t, MountStores& mounts) {
    if (t.mount != 0) {
        if (auto known = mounts.Find(t.mount)) return static_cast<AttributeStore>(*known);
    }
    Fd fd = OpenPath(t);
    struct statfs fs;
    if (!fd || ::fstatfs(fd.get(), &fs) != 0) return AttributeStore::DosAttrib;
    auto type = static_cast<long>(fs.f_type);
    auto store = AttributeStore::DosAttrib;
    if (type == kMsdosMagic) store = AttributeStore::Fat;
    if (type == kNtfsMagic || type == kNtfs3Magic) store = AttributeStore::Ntfs;
    if (type == kFuseMagic) {
        // ntfs-3g is a FUSE file system; its attribute xattr tells it from the others. An entry
        // that fails the probe says nothing of the mount, so only a pass is kept.
        std::uint8_t probe[4];
        if (::getxattr(ProcPath(fd.get()).c_str(), kNtfsAttribXattr, probe, sizeof probe) != 4)
            return AttributeStore::DosAttrib;
        store = AttributeStore::Ntfs;
    }
    if (t.mount != 0) mounts.Add(t.mount, static_cast<int>(store));
    return store;
}

// Wine writes "0x%x"; Samba's older text form is the same, optionally NUL-terminated.
std::optional<std::uint32_t> ParseDosAttrib(const char* data, std::size_t size) {
    while (size > 0 && data[size - 1] == '\0') --size;
    if (size < 3 || data[0] != '0' || (data[1] != 'x' && data[1] != 'X') || size > 10)
        return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 2; i < size; ++i) {
        const int digit = HexDigitValue(static_cast<unsigned char>(data[i]));
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// getxattr(2) of the entry: by name within its folder where the kernel can, else through the
// /proc path of an O_PATH descriptor.
long GetXattr(const Target& t, const char* key, void* value, std::size_t size) {
    if (AtCallsFor(t, xattrAtMissing)) {
        long n = GetXattrAt(t, key, value, size);
        if (n >= 0 || !TryOtherWay(xattrAtMissing)) return n;
    }
    Fd fd = OpenPath(t);
    if (!fd) return -1;
    return ::getxattr(ProcPath(fd.get()).c_str(), key, value, size);
}

int SetXattr(const Target& t, const char* key, const void* value, std::size_t size) {
    if (AtCallsFor(t, xattrAtMissing)) {
        if (SetXattrAt(t, key, value, size) == 0) return 0;
        if (!TryOtherWay(xattrAtMissing)) return -1;
    }
    Fd fd = OpenPath(t);
    if (!fd) return -1;
    return ::setxattr(ProcPath(fd.get()).c_str(), key, value, size, 0);
}

int RemoveXattr(const Target& t, const char* key) {
    if (AtCallsFor(t, xattrAtMissing)) {
        if (RemoveXattrAt(t, key) == 0) return 0;
        if (!TryOtherWay(xattrAtMissing)) return -1;
    }
    Fd fd = OpenPath(t);
    if (!fd) return -1;
    return ::removexattr(ProcPath(fd.get()).c_str(), key);
}

int ChangeMode(const Target& t, mode_t mode) {
    if (AtCallsFor(t, chmodAtMissing)) {
        if (::syscall(kFchmodat2, t.folder, t.name.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0)
            return 0;
        if (!TryOtherWay(chmodAtMissing)) return -1;
    }
    Fd fd = OpenPath(t);
    if (!fd) return -1;
    return ::chmod(ProcPath(fd.get()).c_str(), mode);
}

// NTFS keeps the attribute word little-endian, as on disk.
std::optional<std::uint32_t> ReadNtfsAttrib(const Target& t) {
    std::uint8_t raw[4];
    if (GetXattr(t, kNtfsAttribXattr, raw, sizeof raw) != 4) return std::nullopt;
    return static_cast<std::uint32_t>(raw[0] | raw[1] << 8 | raw[2] << 16 |
                                      static_cast<std::uint32_t>(raw[3]) << 24);
}

// The FAT attribute ioctls want a descriptor opened for reading; FAT holds no links, devices
// or pipes, and O_NONBLOCK keeps any such open from waiting.
Fd OpenForIoctl(const Target& t) {
    Fd pathFd = OpenPath(t);
    if (!pathFd) return Fd();
    return Fd(::open(ProcPath(pathFd.get()).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

// The stored attribute bits of an entry that is not a link; nothing when they cannot be read.
std::optional<std::uint32_t> ReadStored(const Target& t, AttributeStore store) {
    switch (store) {
        case AttributeStore::Fat: {
            Fd fd = OpenForIoctl(t);
            std::uint32_t attr = 0;
            if (!fd || ::ioctl(fd.get(), FAT_IOCTL_GET_ATTRIBUTES, &attr) != 0) return std::nullopt;
            return attr & kFatSettable;
        }
        case AttributeStore::Ntfs: {
            auto raw = ReadNtfsAttrib(t);
            if (!raw) return std::nullopt;
            return *raw & kSettable;
        }
        case AttributeStore::DosAttrib: {
            char raw[64];
            auto n = GetXattr(t, kDosAttribXattr, raw, sizeof raw);
            if (n < 0) {
                // No xattr (or none supported) means no stored bits.
                if (errno == ENODATA || errno == ENOTSUP || errno == ERANGE) return 0u;
                return std::nullopt;
            }
            // A form that cannot be parsed (Samba's binary blob) stores nothing we can read.
            return ParseDosAttrib(raw, static_cast<std::size_t>(n)).value_or(0u) & kSettable;
        }
    }
    return std::nullopt;
}

bool WriteStored(const Target& t, AttributeStore store, std::uint32_t bits, bool isFolder) {
    switch (store) {
        case AttributeStore::Fat: {
            Fd fd = OpenForIoctl(t);
            std::uint32_t attr = (bits & kFatSettable) | (isFolder ? kAttrDirectory : 0u);
            return fd && ::ioctl(fd.get(), FAT_IOCTL_SET_ATTRIBUTES, &attr) == 0;
        }
        case AttributeStore::Ntfs: {
            auto old = ReadNtfsAttrib(t);
            if (!old) return false;
            std::uint32_t value = (*old & ~(kSettable | kAttrNormal)) | bits;
            if (value == 0) value = kAttrNormal;
            std::uint8_t raw[4];
            for (int i = 0; i < 4; ++i) raw[i] = static_cast<std::uint8_t>(value >> (8 * i));
            return SetXattr(t, kNtfsAttribXattr, raw, sizeof raw) == 0;
        }
        case AttributeStore::DosAttrib: {
            // Read-only lives in the permission bits; the xattr keeps the rest, as Wine does.
            bits &= ~kAttrReadOnly;
            if (bits == 0) {
                return RemoveXattr(t, kDosAttribXattr) == 0 || errno == ENODATA || errno == ENOTSUP;
            }
            char text[16];
            int n = std::snprintf(text, sizeof text, "0x%x", bits);
            return SetXattr(t, kDosAttribXattr, text, static_cast<std::size_t>(n)) == 0;
        }
    }
    return false;
}

}  // namespace

std::optional<std::uint32_t> AttributesOf(const Target& t, MountStores& mounts) {
    const mode_t mode = *t.mode;
    if (S_ISLNK(mode)) return kAttrReparsePoint;
    auto stored = ReadStored(t, StoreOf(t, mounts));
    if (!stored) return std::nullopt;
    std::uint32_t bits = *stored;
    if ((mode & 0222) == 0) bits |= kAttrReadOnly;
    if (S_ISDIR(mode)) return bits | kAttrDirectory;
    return bits == 0 ? kAttrNormal : bits;
}

bool WriteAttributes(const Target& t, MountStores& mounts, std::uint32_t attributes) {
    const mode_t mode = *t.mode;
    if (S_ISLNK(mode)) return false;  // a link keeps no attributes of its own here
    std::uint32_t bits = attributes & kSettable;
    auto store = StoreOf(t, mounts);
    bool ok = WriteStored(t, store, bits, S_ISDIR(mode));
    if (store != AttributeStore::Fat) {
        // FAT keeps its permission bits in step with the read-only attribute by itself.
        mode_t permissions = mode & 07777;
        mode_t wanted = permissions;
        if (bits & kAttrReadOnly)
            wanted = permissions & ~mode_t{0222};
        else if ((permissions & 0222) == 0)
            wanted = permissions | S_IWUSR;
        if (wanted != permissions && ChangeMode(t, wanted) != 0) ok = false;
    }
    return ok;
}

}  // namespace tarvalis::linuxfs

namespace tarvalis {

void ForceProcPathsForTesting(bool force) {
    linuxfs::procPathsForced.store(force);
}

}  // namespace tarvalis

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

// fchmodat2 (Linux 6.6) changes the mode of an O_PATH descriptor itself, which saves the walk
// of its /proc path; where the kernel lacks it, or a filter refuses it, the /proc way answers as
// before. No xattr call takes an O_PATH descriptor, so xattrs always go the /proc way.
#if defined(SYS_fchmodat2)
constexpr long kFchmodat2 = SYS_fchmodat2;
#elif defined(__x86_64__) || defined(__aarch64__)
constexpr long kFchmodat2 = 452;
#else
constexpr long kFchmodat2 = -1;
#endif

std::atomic<bool> chmodAtMissing{kFchmodat2 < 0};
std::atomic<bool> procPathsForced{false};

// Whether a failed fchmodat2 leaves the answer to the /proc way: the call is missing, or
// refused by a filter that answers EPERM for calls it does not know.
bool TryOtherWay(std::atomic<bool>& missing) {
    if (errno == ENOSYS || errno == EINVAL) missing.store(true, std::memory_order_relaxed);
    return errno == ENOSYS || errno == EINVAL || errno == EPERM;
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

bool NotSupported(int error) {
    return error == ENOTTY || error == ENOTSUP || error == EOPNOTSUPP;
}

Fd OpenForIoctl(const Target& t);

// A file system that is neither vfat nor NTFS: the FAT ioctl first, so that a driver that
// gains it (exfat) is used as soon as it has it; then Wine's xattr. Only a folder or a regular
// file is opened for the ioctl. Nothing when the entry says nothing of its mount.
std::optional<AttributeStore> ProbeStore(const Target& t) {
    if (S_ISDIR(*t.mode) || S_ISREG(*t.mode)) {
        Fd readable = OpenForIoctl(t);
        std::uint32_t attr = 0;
        if (readable && ::ioctl(readable.get(), FAT_IOCTL_GET_ATTRIBUTES, &attr) == 0)
            return AttributeStore::Fat;
        if (readable && !NotSupported(errno)) return std::nullopt;
    }
    char probe[64];
    if (::getxattr(ProcPath(t.self.get()).c_str(), kDosAttribXattr, probe, sizeof probe) >= 0 ||
        errno == ENODATA || errno == ERANGE)
        return AttributeStore::DosAttrib;
    if (NotSupported(errno) && (S_ISDIR(*t.mode) || S_ISREG(*t.mode)))
        return AttributeStore::Unsupported;
    return std::nullopt;
}

}  // namespace

AttributeStore StoreOf(const Target& t, MountStores& mounts) {
    if (t.mount != 0) {
        if (auto known = mounts.Find(t.mount)) return static_cast<AttributeStore>(*known);
    }
    struct statfs fs;
    if (::fstatfs(t.self.get(), &fs) != 0) return AttributeStore::DosAttrib;
    auto type = static_cast<long>(fs.f_type);
    std::optional<AttributeStore> store;
    if (type == kMsdosMagic) store = AttributeStore::Fat;
    if (type == kNtfsMagic || type == kNtfs3Magic) store = AttributeStore::Ntfs;
    if (type == kFuseMagic) {
        // ntfs-3g is a FUSE file system; its attribute xattr tells it from the others. An entry
        // that fails the probe otherwise than for want of the xattr says nothing of the mount,
        // so only an answer is kept.
        std::uint8_t probe[4];
        if (::getxattr(ProcPath(t.self.get()).c_str(), kNtfsAttribXattr, probe, sizeof probe) == 4)
            store = AttributeStore::Ntfs;
        else if (!NotSupported(errno) && errno != ENODATA)
            return AttributeStore::DosAttrib;
    }
    if (!store) store = ProbeStore(t);
    if (!store) return AttributeStore::DosAttrib;
    if (t.mount != 0) mounts.Add(t.mount, static_cast<int>(*store));
    return *store;
}

namespace {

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

// The xattr calls of the entry, through the /proc path of the descriptor it was checked by:
// nothing is looked up by name after the check.
long GetXattr(const Target& t, const char* key, void* value, std::size_t size) {
    return ::getxattr(ProcPath(t.self.get()).c_str(), key, value, size);
}

int SetXattr(const Target& t, const char* key, const void* value, std::size_t size) {
    return ::setxattr(ProcPath(t.self.get()).c_str(), key, value, size, 0);
}

int RemoveXattr(const Target& t, const char* key) {
    return ::removexattr(ProcPath(t.self.get()).c_str(), key);
}

int ChangeMode(const Target& t, mode_t mode) {
    if (!chmodAtMissing.load(std::memory_order_relaxed) &&
        !procPathsForced.load(std::memory_order_relaxed)) {
        if (::syscall(kFchmodat2, t.self.get(), "", mode, AT_EMPTY_PATH) == 0) return 0;
        if (!TryOtherWay(chmodAtMissing)) return -1;
    }
    return ::chmod(ProcPath(t.self.get()).c_str(), mode);
}

// NTFS's attribute word: ntfs-3g and the kernel's ntfs3 both give it big-endian under one
// name and in the host's order (little-endian on the machines ntfs-3g's older releases
// served) under another; ntfs3 also gives its low byte alone. The first name the entry answers
// to is read and written back.
struct NtfsAttrib {
    const char* key;
    std::size_t size;
    bool bigEndian;
};
constexpr NtfsAttrib kNtfsAttribs[] = {
    {"system.ntfs_attrib_be", 4, true},
    {kNtfsAttribXattr, 4, false},
    {"system.dos_attrib", 1, false},
};

struct NtfsWord {
    const NtfsAttrib* form;
    std::uint32_t value;
};

std::uint32_t DecodeWord(const std::uint8_t* raw, std::size_t size, bool bigEndian) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= std::uint32_t{raw[bigEndian ? size - 1 - i : i]} << (8 * i);
    return value;
}

std::optional<NtfsWord> ReadNtfsAttrib(const Target& t) {
    for (const auto& form : kNtfsAttribs) {
        std::uint8_t raw[4];
        if (GetXattr(t, form.key, raw, form.size) == static_cast<long>(form.size))
            return NtfsWord{&form, DecodeWord(raw, form.size, form.bigEndian)};
        if (!NotSupported(errno) && errno != ENODATA && errno != EINVAL && errno != ERANGE)
            return std::nullopt;
    }
    return std::nullopt;
}

bool WriteNtfsAttrib(const Target& t, const NtfsAttrib& form, std::uint32_t value) {
    std::uint8_t raw[4];
    for (std::size_t i = 0; i < form.size; ++i)
        raw[form.bigEndian ? form.size - 1 - i : i] = static_cast<std::uint8_t>(value >> (8 * i));
    return SetXattr(t, form.key, raw, form.size) == 0;
}

// The FAT attribute ioctls want a descriptor opened for reading: opened again from the checked
// one, only for a folder or a regular file, and only when it is still that entry. O_NONBLOCK
// keeps the open from waiting.
Fd OpenForIoctl(const Target& t) {
    if (!S_ISDIR(*t.mode) && !S_ISREG(*t.mode)) return Fd();
    Fd fd(::open(ProcPath(t.self.get()).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_dev != t.device || st.st_ino != t.inode)
        return Fd();
    return fd;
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
            auto word = ReadNtfsAttrib(t);
            if (!word) return std::nullopt;
            return word->value & kSettable;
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
        case AttributeStore::Unsupported:
            return 0u;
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
            std::uint32_t value = (old->value & ~(kSettable | kAttrNormal)) | bits;
            if (value == 0) value = kAttrNormal;
            return WriteNtfsAttrib(t, *old->form, value);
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
        case AttributeStore::Unsupported:
            // Only read-only, in the permission bits, can be had here.
            return (bits & ~kAttrReadOnly) == 0;
    }
    return false;
}

}  // namespace

std::optional<std::uint32_t> AttributesOf(const Target& t, MountStores& mounts) {
    const mode_t mode = *t.mode;
    // A link, or a mount point within the drive, is a reparse point as Windows shows one.
    if (S_ISLNK(mode)) return kAttrReparsePoint | (LinksToFolder(t) ? kAttrDirectory : 0u);
    if (OnOtherMount(t)) return kAttrReparsePoint | (S_ISDIR(mode) ? kAttrDirectory : 0u);
    auto stored = ReadStored(t, StoreOf(t, mounts));
    if (!stored) return std::nullopt;
    std::uint32_t bits = *stored;
    if ((mode & 0222) == 0) bits |= kAttrReadOnly;
    if (S_ISDIR(mode)) return bits | kAttrDirectory;
    return bits == 0 ? kAttrNormal : bits;
}

bool WriteAttributes(const Target& t, MountStores& mounts, std::uint32_t attributes) {
    const mode_t mode = *t.mode;
    // A link keeps no attributes of its own here, and another mount is not the drive's.
    if (S_ISLNK(mode) || OnOtherMount(t)) return false;
    std::uint32_t bits = attributes & kSettable;
    auto store = StoreOf(t, mounts);
    // FAT keeps its permission bits in step with the read-only attribute by itself.
    if (store == AttributeStore::Fat) return WriteStored(t, store, bits, S_ISDIR(mode));
    const mode_t permissions = mode & 07777;
    mode_t wanted = permissions;
    if (bits & kAttrReadOnly)
        wanted = permissions & ~mode_t{0222};
    else if ((permissions & 0222) == 0)
        wanted = permissions | S_IWUSR;
    // Windows has no entry its owner cannot read: one (a worm's file at mode 0000) gets its
    // owner's read bit back as it gets its write bit, so that its attributes can be read again
    // and a deletion that needs them can go ahead. A folder gets its search bit with it.
    const mode_t readable = S_ISDIR(mode) ? S_IRUSR | S_IXUSR : S_IRUSR;
    if ((permissions & readable) != readable) wanted |= readable;
    // Only root may change the xattr of an entry it may not write: a read-only entry gets its
    // write bit before the store is written, and loses it again only afterwards.
    mode_t current = permissions;
    if ((current & S_IWUSR) == 0 && ChangeMode(t, current | S_IWUSR) == 0) current |= S_IWUSR;
    bool ok = WriteStored(t, store, bits, S_ISDIR(mode));
    if (wanted != current && ChangeMode(t, wanted) != 0) ok = false;
    return ok;
}

bool AttributesChangeable(const Target& t, MountStores& mounts) {
    return StoreOf(t, mounts) != AttributeStore::Unsupported;
}

}  // namespace tarvalis::linuxfs

namespace tarvalis {

void ForceProcPathsForTesting(bool force) {
    linuxfs::procPathsForced.store(force);
}

}  // namespace tarvalis

#include "platform/linux/linux_file_system.h"
#include "platform/linux/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/text.h"

namespace tarvalis {

namespace {

constexpr char16_t kEscapedBackslash = 0xDC5C;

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

using Fd = UniqueFd;

std::string ProcPath(int fd) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "/proc/self/fd/%d", fd);
    return buffer;
}

bool IsDotName(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A drive's root folder as opened for the path the drive map gave. While the descriptor is
// held its inode number stays its own, even once the folder is removed, so a folder that later
// takes its place at the path has another device or inode.
struct RootHandle {
    std::string path;
    Fd fd;
    dev_t device = 0;
    ino_t inode = 0;
};

Fd OpenRoot(const std::filesystem::path& root) {
    return Fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// A resolved path: the folder that holds the entry and the entry's name on disk. An empty
// name stands for the folder itself (the drive's root). The walk keeps the entry's status when
// it had to read it anyway, with the mount it lies on where the kernel tells it (else 0).
struct Target {
    std::shared_ptr<RootHandle> root;  // the drive's held root, when the walk began there
    Fd ownFolder;                      // the folder opened for this path, if any
    int folder = -1;                   // one of the two
    std::string name;
    std::optional<mode_t> mode;
    std::uint64_t mount = 0;
};

// STATX_MNT_ID_UNIQUE: a mount's id that is never given to another mount while the system runs.
constexpr unsigned kStatxUniqueMount = 0x4000u;

bool StatTarget(Target& t) {
    if (t.mode) return true;
    struct statx sx;
    int flags = t.name.empty() ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
    if (::statx(t.folder, t.name.c_str(), flags, STATX_TYPE | STATX_MODE | kStatxUniqueMount,
                &sx) != 0)
        return false;
    t.mode = sx.stx_mode;
    if (sx.stx_mask & kStatxUniqueMount) t.mount = sx.stx_mnt_id;
    return true;
}

// An O_PATH descriptor of the entry itself, a link included; nothing is followed.
Fd OpenPath(const Target& t) {
    if (t.name.empty()) return Fd(::fcntl(t.folder, F_DUPFD_CLOEXEC, 0));
    return Fd(::openat(t.folder, t.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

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

char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? c + 32 : c;
}

// The first entry of folder whose name equals component without regard to letter case.
std::optional<std::string> FindIgnoringCase(int folder, std::u16string_view component) {
    Fd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!readable) return std::nullopt;
    DIR* dir = ::fdopendir(readable.get());
    if (!dir) return std::nullopt;
    readable.release();
    // Letter case maps ASCII to ASCII only, so two ASCII first characters that differ even
    // then rule an entry out before its name is decoded.
    const char16_t first = AsciiLower(component[0]);
    const bool asciiFirst = first < 0x80;
    std::optional<std::string> found;
    while (dirent* e = ::readdir(dir)) {
        auto b = static_cast<unsigned char>(e->d_name[0]);
        if (asciiFirst && b < 0x80 && AsciiLower(b) != first) continue;
        if (IsDotName(e->d_name)) continue;
        if (EqualsIgnoreCase(DecodeFileName(e->d_name), component)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

// The names of the folder searched last, by their lower-cased form, for the lookups that miss
// the exact name: the eleven fixed removals of a clean each miss several times on a clean
// root. A folder's entries cannot change without its change time moving on, so the index
// serves while that stands; a folder changed within the last second is not indexed, so that a
// change within the same clock tick cannot go unseen.
class LinuxFileSystem::NameIndex {
  public:
    std::optional<std::string> Find(int folder, std::u16string_view component) {
        struct stat st;
        if (::fstat(folder, &st) != 0) return std::nullopt;
        std::lock_guard guard(mutex_);
        if (!Holds(st) && !Build(folder, st)) return FindIgnoringCase(folder, component);
        auto it = names_.find(ToLower(component));
        if (it == names_.end()) return std::nullopt;
        return it->second;
    }

  private:
    static constexpr std::size_t kMaxNames = 200000;

    bool Holds(const struct stat& st) const {
        return valid_ && st.st_dev == key_.st_dev && st.st_ino == key_.st_ino &&
               st.st_ctim.tv_sec == key_.st_ctim.tv_sec &&
               st.st_ctim.tv_nsec == key_.st_ctim.tv_nsec &&
               st.st_mtim.tv_sec == key_.st_mtim.tv_sec &&
               st.st_mtim.tv_nsec == key_.st_mtim.tv_nsec;
    }

    bool Build(int folder, const struct stat& st) {
        valid_ = false;
        names_.clear();
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (now.tv_sec - st.st_ctim.tv_sec < 2 || now.tv_sec - st.st_mtim.tv_sec < 2) return false;
        Fd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!readable) return false;
        DIR* dir = ::fdopendir(readable.get());
        if (!dir) return false;
        readable.release();
        bool complete = true;
        errno = 0;
        while (dirent* e = ::readdir(dir)) {
            if (IsDotName(e->d_name)) continue;
            if (names_.size() == kMaxNames) {
                complete = false;
                break;
            }
            names_.emplace(ToLower(DecodeFileName(e->d_name)), e->d_name);
        }
        if (errno != 0) complete = false;
        ::closedir(dir);
        if (!complete) {
            names_.clear();
            return false;
        }
        key_ = st;
        valid_ = true;
        return true;
    }

    std::mutex mutex_;
    bool valid_ = false;
    struct stat key_ {};
    std::unordered_map<std::u16string, std::string> names_;
};

// The attribute store of each mount seen, by its unique id: a mount keeps its file system for
// its whole life and its id is never reused, so one statfs (and for FUSE one probe) serves
// every later entry on it. Without the id every entry asks again.
class LinuxFileSystem::MountStores {
  public:
    std::optional<int> Find(std::uint64_t mount) {
        std::lock_guard guard(mutex_);
        for (const auto& [id, store] : known_)
            if (id == mount) return store;
        return std::nullopt;
    }

    void Add(std::uint64_t mount, int store) {
        std::lock_guard guard(mutex_);
        if (known_.size() == kMaxMounts) known_.clear();
        known_.emplace_back(mount, store);
    }

  private:
    static constexpr std::size_t kMaxMounts = 64;

    std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, int>> known_;
};

// The root of each drive while a listing of it is open: the walks made meanwhile (a clean
// works through its root inside the root's listing) start from that descriptor instead of
// opening the root path again. Each still looks the path up, so a drive remapped, moved away or
// replaced by another folder is seen at once, and the root is let go with the last listing, so
// that an idle drive can be unmounted.
class LinuxFileSystem::Roots {
  public:
    // The held root of the drive when it still stands at the path the drive map gives.
    std::shared_ptr<RootHandle> Find(char16_t letter, const std::filesystem::path& root) {
        auto slot = Slot(letter);
        if (!slot) return nullptr;
        std::shared_ptr<RootHandle> held;
        {
            std::lock_guard guard(mutex_);
            held = held_[*slot].lock();
        }
        if (!held || held->path != root.native()) return nullptr;
        struct stat st;
        if (::stat(root.c_str(), &st) != 0 || st.st_dev != held->device || st.st_ino != held->inode)
            return nullptr;
        return held;
    }

    // The root held for a listing, opened anew when no live one stands at the path.
    std::shared_ptr<RootHandle> Hold(char16_t letter, const std::filesystem::path& root) {
        auto slot = Slot(letter);
        if (!slot) return nullptr;
        if (auto held = Find(letter, root)) return held;
        auto handle = std::make_shared<RootHandle>();
        handle->path = root.native();
        handle->fd = OpenRoot(root);
        struct stat st;
        if (!handle->fd || ::fstat(handle->fd.get(), &st) != 0) return nullptr;
        handle->device = st.st_dev;
        handle->inode = st.st_ino;
        std::lock_guard guard(mutex_);
        held_[*slot] = handle;
        return handle;
    }

  private:
    static std::optional<std::size_t> Slot(char16_t letter) {
        if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 32);
        if (letter < u'A' || letter > u'Z') return std::nullopt;
        return static_cast<std::size_t>(letter - u'A');
    }

    std::mutex mutex_;
    std::array<std::weak_ptr<RootHandle>, 26> held_;
};

namespace {

// Splits "X:", "X:\" or "X:\a\b" (one trailing backslash allowed) into its components.
bool SplitPath(std::u16string_view path, std::vector<std::u16string_view>& components) {
    if (path.size() < 2 || path.size() > kMaxPathLength || path[1] != u':') return false;
    std::u16string_view rest = path.substr(2);
    if (rest.empty()) return true;
    if (rest[0] != u'\\') return false;
    rest.remove_prefix(1);
    if (!rest.empty() && rest.back() == u'\\') rest.remove_suffix(1);
    while (!rest.empty()) {
        auto cut = rest.find(u'\\');
        auto component = rest.substr(0, cut);
        if (component.empty() || component == u"." || component == u"..") return false;
        components.push_back(component);
        if (cut == std::u16string_view::npos) break;
        rest.remove_prefix(cut + 1);
        if (rest.empty()) return false;  // a second trailing backslash
    }
    return true;
}

// Opens name within folder with flags, which hold O_NOFOLLOW; where the exact name is missing,
// the entry that equals component without regard to letter case.
Fd OpenWithin(int folder, const std::string& name, std::u16string_view component, int flags,
              LinuxFileSystem::NameIndex& index) {
    Fd fd(::openat(folder, name.c_str(), flags));
    if (!fd && errno == ENOENT) {
        if (auto other = index.Find(folder, component))
            fd = Fd(::openat(folder, other->c_str(), flags));
    }
    return fd;
}

// ToEntry reads the status of the last component; ToListing leaves it to the caller, who opens
// it next with OpenWithin, and holds the drive's root for as long as the listing lives.
enum class Walk { ToEntry, ToListing };

// Walks a path from the root. Each component is its exact name when that exists, else the
// first entry that equals it without regard to letter case, else the exact name (which then
// fails).
std::optional<Target> Resolve(const DriveMap& drives, LinuxFileSystem::NameIndex& index,
                              LinuxFileSystem::Roots& roots, std::u16string_view path, Walk walk,
                              std::u16string_view* lastComponent = nullptr) {
    const bool statLast = walk == Walk::ToEntry;
    std::vector<std::u16string_view> components;
    if (!SplitPath(path, components)) return std::nullopt;
    auto root = drives.RootOf(path[0]);
    if (!root) return std::nullopt;
    Target t;
    if (walk == Walk::ToListing) {
        if (!(t.root = roots.Hold(path[0], *root))) return std::nullopt;
    } else if (!(t.root = roots.Find(path[0], *root)) && !(t.ownFolder = OpenRoot(*root))) {
        return std::nullopt;
    }
    t.folder = t.root ? t.root->fd.get() : t.ownFolder.get();
    for (std::size_t i = 0; i < components.size(); ++i) {
        auto name = EncodeFileName(components[i]);
        if (!name) return std::nullopt;
        if (i + 1 == components.size()) {
            if (lastComponent) *lastComponent = components[i];
            t.name = std::move(*name);
            if (!statLast) break;
            if (StatTarget(t)) break;
            if (errno == ENOENT) {
                if (auto other = index.Find(t.folder, components[i])) {
                    t.name = std::move(*other);
                    t.mode.reset();
                }
            }
            break;
        }
        // O_NOFOLLOW with O_DIRECTORY refuses a link to a folder: the walk never leaves.
        constexpr int kFlags = O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
        Fd next = OpenWithin(t.folder, *name, components[i], kFlags, index);
        if (!next) return std::nullopt;
        t.ownFolder = std::move(next);
        t.folder = t.ownFolder.get();
    }
    return t;
}

enum class AttributeStore { Fat, Ntfs, DosAttrib };

AttributeStore StoreOf(const Target& t, LinuxFileSystem::MountStores& mounts) {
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
        char c = data[i];
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value << 4 | digit;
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
            std::uint8_t raw[4];
            if (GetXattr(t, kNtfsAttribXattr, raw, sizeof raw) != 4) return std::nullopt;
            return static_cast<std::uint32_t>(raw[0] | raw[1] << 8 | raw[2] << 16 |
                                              static_cast<std::uint32_t>(raw[3]) << 24) &
                   kSettable;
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

std::optional<std::uint32_t> AttributesOf(const Target& t, LinuxFileSystem::MountStores& mounts) {
    const mode_t mode = *t.mode;
    if (S_ISLNK(mode)) return kAttrReparsePoint;
    auto stored = ReadStored(t, StoreOf(t, mounts));
    if (!stored) return std::nullopt;
    std::uint32_t bits = *stored;
    if ((mode & 0222) == 0) bits |= kAttrReadOnly;
    if (S_ISDIR(mode)) return bits | kAttrDirectory;
    return bits == 0 ? kAttrNormal : bits;
}

bool WriteStored(const Target& t, AttributeStore store, std::uint32_t bits, bool isFolder) {
    switch (store) {
        case AttributeStore::Fat: {
            Fd fd = OpenForIoctl(t);
            std::uint32_t attr = (bits & kFatSettable) | (isFolder ? kAttrDirectory : 0u);
            return fd && ::ioctl(fd.get(), FAT_IOCTL_SET_ATTRIBUTES, &attr) == 0;
        }
        case AttributeStore::Ntfs: {
            std::uint8_t raw[4];
            if (GetXattr(t, kNtfsAttribXattr, raw, sizeof raw) != 4) return false;
            std::uint32_t old = static_cast<std::uint32_t>(
                raw[0] | raw[1] << 8 | raw[2] << 16 | static_cast<std::uint32_t>(raw[3]) << 24);
            std::uint32_t value = (old & ~(kSettable | kAttrNormal)) | bits;
            if (value == 0) value = kAttrNormal;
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

// One folder read straight from getdents64 into a buffer of its own, without the C library's
// DIR, whose opening costs a stat and a fcntl of every folder listed.
class LinuxDirListing : public DirListing {
  public:
    // Sizes: none, all (wantSize), or only for the names that sizeWanted passes.
    LinuxDirListing(std::shared_ptr<RootHandle> root, Fd fd, bool wantSize,
                    bool (*sizeWanted)(std::u16string_view))
        : root_(std::move(root)),
          fd_(std::move(fd)),
          wantSize_(wantSize),
          sizeWanted_(sizeWanted) {}
    LinuxDirListing(const LinuxDirListing&) = delete;
    LinuxDirListing& operator=(const LinuxDirListing&) = delete;

    bool Next(DirEntry& entry) override {
        while (const Record* e = NextRecord()) {
            if (IsDotName(e->d_name)) continue;
            entry.name = DecodeFileName(e->d_name);
            entry.isFolder = e->d_type == DT_DIR;
            entry.isLink = e->d_type == DT_LNK;
            entry.size = 0;
            bool wantSize = wantSize_ && (e->d_type == DT_REG || e->d_type == DT_UNKNOWN) &&
                            (!sizeWanted_ || sizeWanted_(entry.name));
            if (e->d_type == DT_UNKNOWN || wantSize) {
                struct stat st;
                if (::fstatat(fd_.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    entry.isFolder = S_ISDIR(st.st_mode);
                    entry.isLink = S_ISLNK(st.st_mode);
                    if (wantSize && S_ISREG(st.st_mode))
                        entry.size = static_cast<std::uint64_t>(st.st_size);
                }
            }
            return true;
        }
        return false;
    }

  private:
    struct Record {
        std::uint64_t d_ino;
        std::int64_t d_off;
        unsigned short d_reclen;
        unsigned char d_type;
        char d_name[1];
    };

    const Record* NextRecord() {
        if (at_ == end_) {
            if (done_) return nullptr;
            long n = ::syscall(SYS_getdents64, fd_.get(), buffer_, sizeof buffer_);
            if (n <= 0) {
                done_ = true;  // the end, or a failure, which ends a listing as readdir does
                return nullptr;
            }
            at_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        auto* record =
            reinterpret_cast<const Record*>(reinterpret_cast<const char*>(buffer_) + at_);
        at_ += record->d_reclen;
        return record;
    }

    std::shared_ptr<RootHandle> root_;
    Fd fd_;
    bool wantSize_;
    bool (*sizeWanted_)(std::u16string_view);
    bool done_ = false;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    std::uint64_t buffer_[4096];  // 32 KiB, as glibc's DIR reads
};

}  // namespace

std::u16string DecodeFileName(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return k < bytes.size() && at(k) >= lo && at(k) <= hi;
    };
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned b0 = at(i);
        std::uint32_t cp = 0;
        std::size_t len = 0;
        if (b0 < 0x80) {
            cp = b0;
            len = 1;
        } else if (b0 >= 0xC2 && b0 <= 0xDF && cont(i + 1)) {
            cp = (b0 & 0x1Fu) << 6 | (at(i + 1) & 0x3Fu);
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF &&
                   cont(i + 1, b0 == 0xE0 ? 0xA0 : 0x80, b0 == 0xED ? 0x9F : 0xBF) && cont(i + 2)) {
            cp = (b0 & 0x0Fu) << 12 | (at(i + 1) & 0x3Fu) << 6 | (at(i + 2) & 0x3Fu);
            len = 3;
        } else if (b0 >= 0xF0 && b0 <= 0xF4 &&
                   cont(i + 1, b0 == 0xF0 ? 0x90 : 0x80, b0 == 0xF4 ? 0x8F : 0xBF) && cont(i + 2) &&
                   cont(i + 3)) {
            cp = (b0 & 0x07u) << 18 | (at(i + 1) & 0x3Fu) << 12 | (at(i + 2) & 0x3Fu) << 6 |
                 (at(i + 3) & 0x3Fu);
            len = 4;
        }
        if (len == 0) {
            out.push_back(static_cast<char16_t>(0xDC00 + b0));
            i += 1;
        } else if (cp == u'\\') {
            out.push_back(kEscapedBackslash);
            i += 1;
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
            i += len;
        } else {
            out.push_back(static_cast<char16_t>(cp));
            i += len;
        }
    }
    return out;
}

std::optional<std::string> EncodeFileName(std::u16string_view name) {
    std::string out;
    out.reserve(name.size() * 3);
    for (std::size_t i = 0; i < name.size(); ++i) {
        std::uint32_t c = name[i];
        if (c == 0 || c == u'/' || c == u'\\') return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF)
                return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00u);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            if (c < 0xDC80 || c > 0xDCFF) return std::nullopt;  // U+DC5C included
            out.push_back(static_cast<char>(c - 0xDC00));
            continue;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    // Escaped bytes that happen to form valid UTF-8 would name another entry than the one
    // listed; only text that a listing gives maps back.
    if (DecodeFileName(out) != name) return std::nullopt;
    return out;
}

void ForceProcPathsForTesting(bool force) {
    procPathsForced.store(force);
}

LinuxFileSystem::LinuxFileSystem(DriveMap& drives)
    : drives_(drives),
      names_(std::make_unique<NameIndex>()),
      mounts_(std::make_unique<MountStores>()),
      roots_(std::make_unique<Roots>()) {}

LinuxFileSystem::~LinuxFileSystem() = default;

std::unique_ptr<DirListing> LinuxFileSystem::OpenListing(std::u16string_view folderPath,
                                                         bool wantSize) {
    return Open(folderPath, wantSize, nullptr);
}

std::unique_ptr<DirListing> LinuxFileSystem::OpenSizedListing(
    std::u16string_view folderPath, bool (*sizeWanted)(std::u16string_view)) {
    return Open(folderPath, true, sizeWanted);
}

std::unique_ptr<DirListing> LinuxFileSystem::Open(std::u16string_view folderPath, bool wantSize,
                                                  bool (*sizeWanted)(std::u16string_view)) {
    std::u16string_view last;
    auto t = Resolve(drives_, *names_, *roots_, folderPath, Walk::ToListing, &last);
    if (!t) return nullptr;
    Fd fd = t->name.empty() ? Fd(::openat(t->folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
                            : OpenWithin(t->folder, t->name, last,
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, *names_);
    if (!fd) return nullptr;
    return std::make_unique<LinuxDirListing>(std::move(t->root), std::move(fd), wantSize,
                                             sizeWanted);
}

std::optional<std::uint32_t> LinuxFileSystem::GetAttributes(std::u16string_view path) {
    auto t = Resolve(drives_, *names_, *roots_, path, Walk::ToEntry);
    if (!t || !StatTarget(*t)) return std::nullopt;
    return AttributesOf(*t, *mounts_);
}

bool LinuxFileSystem::SetAttributes(std::u16string_view path, std::uint32_t attributes) {
    auto t = Resolve(drives_, *names_, *roots_, path, Walk::ToEntry);
    if (!t || !StatTarget(*t)) return false;
    const mode_t mode = *t->mode;
    if (S_ISLNK(mode)) return false;  // a link keeps no attributes of its own here
    std::uint32_t bits = attributes & kSettable;
    auto store = StoreOf(*t, *mounts_);
    bool ok = WriteStored(*t, store, bits, S_ISDIR(mode));
    if (store != AttributeStore::Fat) {
        // FAT keeps its permission bits in step with the read-only attribute by itself.
        mode_t permissions = mode & 07777;
        mode_t wanted = permissions;
        if (bits & kAttrReadOnly)
            wanted = permissions & ~mode_t{0222};
        else if ((permissions & 0222) == 0)
            wanted = permissions | S_IWUSR;
        if (wanted != permissions && ChangeMode(*t, wanted) != 0) ok = false;
    }
    return ok;
}

bool LinuxFileSystem::DeleteFile(std::u16string_view path) {
    auto t = Resolve(drives_, *names_, *roots_, path, Walk::ToEntry);
    if (!t || t->name.empty() || !StatTarget(*t) || S_ISDIR(*t->mode)) return false;
    if (!S_ISLNK(*t->mode)) {
        // As on Windows, a read-only file is not deleted until its attribute is cleared.
        auto attributes = AttributesOf(*t, *mounts_);
        if (!attributes || (*attributes & kAttrReadOnly)) return false;
    }
    return ::unlinkat(t->folder, t->name.c_str(), 0) == 0;
}

bool LinuxFileSystem::RemoveFolder(std::u16string_view path) {
    auto t = Resolve(drives_, *names_, *roots_, path, Walk::ToEntry);
    if (!t || t->name.empty() || !StatTarget(*t)) return false;
    if (S_ISLNK(*t->mode)) return ::unlinkat(t->folder, t->name.c_str(), 0) == 0;
    if (!S_ISDIR(*t->mode)) return false;
    auto attributes = AttributesOf(*t, *mounts_);
    if (!attributes || (*attributes & kAttrReadOnly)) return false;
    return ::unlinkat(t->folder, t->name.c_str(), AT_REMOVEDIR) == 0;
}

long long LinuxFileSystem::ReadAt(std::u16string_view path, std::uint64_t offset,
                                  std::span<std::uint8_t> buffer) {
    auto t = Resolve(drives_, *names_, *roots_, path, Walk::ToEntry);
    if (!t || t->name.empty()) return -1;
    // Check the kind before a real open, so that no device or pipe is ever opened.
    Fd pathFd = OpenPath(*t);
    struct stat st;
    if (!pathFd || ::fstat(pathFd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    Fd fd(::open(ProcPath(pathFd.get()).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return -1;
    std::size_t done = 0;
    while (done < buffer.size()) {
        auto n = ::pread(fd.get(), buffer.data() + done, buffer.size() - done,
                         static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

}  // namespace tarvalis

#include "platform/linux/path_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/linux/file_names.h"
#include "platform/linux/linux_file_system.h"
#include "text/text.h"

namespace tarvalis::linuxfs {

std::string ProcPath(int fd) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "/proc/self/fd/%d", fd);
    return buffer;
}

namespace {

// STATX_MNT_ID_UNIQUE: a mount's id that is never given to another mount while the system runs.
constexpr unsigned kStatxUniqueMount = 0x4000u;

std::uint64_t PlaceFrom(const struct statx& sx) {
    if (sx.stx_mask & (STATX_MNT_ID | kStatxUniqueMount)) return sx.stx_mnt_id;
    return std::uint64_t{sx.stx_dev_major} << 32 | sx.stx_dev_minor;
}

constexpr unsigned kPlaceMask = STATX_MNT_ID | kStatxUniqueMount;

// The mount id comes from the VFS, and the kind of an entry already looked up is in the
// kernel's cache: telling another mount, and the kind of its root, need not wait for a FUSE
// server. The drive's own entries are asked of their file system, whose cache may not hold
// them yet (a FUSE root lists inode 1 and no permissions until it is first asked).
constexpr int kNoWait = AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT;

std::shared_ptr<RootHandle> OpenRoot(const std::filesystem::path& root) {
    auto handle = std::make_shared<RootHandle>();
    handle->path = root.native();
    // The drive's own folder is never a link: one put in its place leads elsewhere.
    handle->fd = Fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct statx sx;
    if (!handle->fd || ::statx(handle->fd.get(), "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT,
                               STATX_INO | kPlaceMask, &sx) != 0)
        return nullptr;
    handle->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    handle->inode = sx.stx_ino;
    handle->place = PlaceFrom(sx);
    return handle;
}

// Whether the path still names the folder held, itself rather than a link to it.
bool StillAt(const RootHandle& held, const std::filesystem::path& root) {
    if (held.path != root.native()) return false;
    struct statx sx;
    if (::statx(AT_FDCWD, root.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_INO | kPlaceMask, &sx) != 0)
        return false;
    return S_ISDIR(sx.stx_mode) && makedev(sx.stx_dev_major, sx.stx_dev_minor) == held.device &&
           sx.stx_ino == held.inode && PlaceFrom(sx) == held.place;
}

}  // namespace

std::uint64_t PlaceOf(int fd) {
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH | kNoWait, kPlaceMask, &sx) != 0) return 0;
    return PlaceFrom(sx);
}

bool IsRegularOn(int fd, std::uint64_t place, std::uint64_t* size) {
    struct statx sx;
    const unsigned mask = STATX_TYPE | kPlaceMask | (size ? STATX_SIZE : 0u);
    if (::statx(fd, "", AT_EMPTY_PATH | kNoWait, mask, &sx) != 0 || !(sx.stx_mask & STATX_TYPE) ||
        !S_ISREG(sx.stx_mode) || PlaceFrom(sx) != place)
        return false;
    // A size the file system did not give is no size: the file is then read to its end.
    if (size) *size = (sx.stx_mask & STATX_SIZE) ? sx.stx_size : UINT64_MAX;
    return true;
}

namespace {

// No RESOLVE_BENEATH: its scoped walk costs each open more than the other flags together, and a
// single name, neither "." nor "..", resolved through no link, cannot leave the folder anyway.
constexpr std::uint64_t kResolveWithin =
    RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;

bool IsOneName(const char* name) {
    return name[0] != '\0' && !IsDotName(name) && std::strchr(name, '/') == nullptr;
}

// One call where the kernel keeps the open of a name in the folder on the folder's own mount,
// through no link (openat2, 5.6). Fd() with errno ENOSYS where the call cannot be used.
Fd OpenWithin(int folder, const char* name, std::uint64_t flags) {
    if (!IsOneName(name)) {
        errno = EINVAL;
        return Fd();
    }
    static std::atomic<bool> openat2Missing{false};
    if (!openat2Missing.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = flags;
        how.resolve = kResolveWithin;
        Fd fd(static_cast<int>(::syscall(SYS_openat2, folder, name, &how, sizeof how)));
        if (fd) return fd;
        // A filter that refuses calls it does not know answers EPERM; only the missing call is
        // remembered.
        if (errno == ENOSYS) openat2Missing.store(true, std::memory_order_relaxed);
        if (errno != ENOSYS && errno != EPERM && errno != EAGAIN) return Fd();
    }
    errno = ENOSYS;
    return Fd();
}

bool DevicesRefused(RootHandle& root) {
    int known = root.devicesRefused.load(std::memory_order_relaxed);
    if (known < 0) {
        // The drive's own file system is asked: it is the one being cleaned. FAT and exFAT hold
        // no device at all, and a device bound in from elsewhere is on another mount.
        struct statfs fs;
        known = ::fstatfs(root.fd.get(), &fs) == 0 &&
                        ((fs.f_flags & ST_NODEV) || fs.f_type == MSDOS_SUPER_MAGIC ||
                         fs.f_type == EXFAT_SUPER_MAGIC)
                    ? 1
                    : 0;
        root.devicesRefused.store(known, std::memory_order_relaxed);
    }
    return known == 1;
}

}  // namespace

Fd OpenFolderWithin(int folder, const char* name, std::uint64_t place) {
    Fd fd = OpenWithin(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd || errno != ENOSYS) return fd;
    // Else the entry is told by its O_PATH descriptor before it is opened for reading.
    Fd path(::openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!path || PlaceOf(path.get()) != place) return Fd();
    return Fd(::openat(path.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

Fd OpenFileWithin(int folder, const char* name, RootHandle& root, std::uint64_t& size) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    size = UINT64_MAX;
    Fd fd = OpenWithin(folder, name, kFlags);
    if (fd && DevicesRefused(root)) return fd;
    if (!fd && errno != ENOSYS) return fd;
    // Opened anywhere the name leads but a link, and then told by its descriptor: anything
    // bound in from another mount, or a pipe put in the file's place, is closed unread.
    if (!fd) fd = Fd(::openat(folder, name, kFlags));
    if (fd && !IsRegularOn(fd.get(), root.place, &size)) return Fd();
    return fd;
}

long long ReadFully(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        auto n = ::pread(fd, buffer.data() + done, buffer.size() - done,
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

bool StatTarget(Target& t) {
    if (t.mode) return true;
    t.self = OpenPath(t);
    if (!t.self) return false;
    // Another mount's root is only told apart, never asked.
    const bool elsewhere = PlaceOf(t.self.get()) != t.rootPlace;
    struct statx sx;
    if (::statx(t.self.get(), "", AT_EMPTY_PATH | (elsewhere ? kNoWait : AT_NO_AUTOMOUNT),
                STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | kPlaceMask, &sx) != 0) {
        t.self.Reset();
        return false;
    }
    t.mode = sx.stx_mode;
    t.uid = sx.stx_uid;
    t.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    t.inode = sx.stx_ino;
    if (sx.stx_mask & kStatxUniqueMount) t.mount = sx.stx_mnt_id;
    t.place = PlaceFrom(sx);
    return true;
}

bool OnOtherMount(const Target& t) {
    return t.place != t.rootPlace;
}

bool LinksToFolder(const RootHandle& root, const std::string& folderPath, int folder,
                   const char* name) {
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(folder, name, target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof target || target[0] == '/') return false;
    std::string path = folderPath;
    if (!path.empty()) path += '/';
    path.append(target, static_cast<std::size_t>(n));
    // The kernel keeps the walk beneath the root, on its mount, through no link; a kernel
    // without openat2 (before 5.6) or a filter that refuses it leaves every link a file.
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Fd fd(static_cast<int>(
            ::syscall(SYS_openat2, root.fd.get(), path.c_str(), &how, sizeof how)));
        if (fd) {
            struct stat st;
            return ::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        // A rename elsewhere on the drive during a walk with ".." is retried.
        if (errno != EAGAIN) break;
    }
    return false;
}

bool LinksToFolder(const Target& t) {
    return LinksToFolder(*t.root, t.folderPath, t.folder, t.name.c_str());
}

Fd OpenPath(const Target& t) {
    if (t.name.empty()) return Fd(::fcntl(t.folder, F_DUPFD_CLOEXEC, 0));
    return Fd(::openat(t.folder, t.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

namespace {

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

std::optional<std::string> NameIndex::Find(int folder, std::u16string_view component) {
    struct stat st;
    if (::fstat(folder, &st) != 0) return std::nullopt;
    std::lock_guard guard(mutex_);
    if (!Holds(st) && !Build(folder, st)) return FindIgnoringCase(folder, component);
    auto it = names_.find(ToLower(component));
    if (it == names_.end()) return std::nullopt;
    return it->second;
}

bool NameIndex::Holds(const struct stat& st) const {
    return valid_ && st.st_dev == key_.st_dev && st.st_ino == key_.st_ino &&
           st.st_ctim.tv_sec == key_.st_ctim.tv_sec && st.st_ctim.tv_nsec == key_.st_ctim.tv_nsec &&
           st.st_mtim.tv_sec == key_.st_mtim.tv_sec && st.st_mtim.tv_nsec == key_.st_mtim.tv_nsec;
}

bool NameIndex::Build(int folder, const struct stat& st) {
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

std::shared_ptr<RootHandle> HeldRoots::Root(char16_t letter, const std::filesystem::path& root,
                                            bool forListing) {
    auto index = Index(letter);
    if (!index) return nullptr;
    Slot& slot = slots_[*index];
    std::shared_ptr<RootHandle> held;
    bool pinned = false;
    {
        std::lock_guard guard(mutex_);
        pinned = slot.pins > 0;
        held = pinned ? slot.pinned : slot.held.lock();
    }
    if (held && StillAt(*held, root)) return held;
    if (pinned) return nullptr;
    auto opened = OpenRoot(root);
    if (!opened || !forListing) return opened;
    std::lock_guard guard(mutex_);
    // A pin made meanwhile decides.
    if (slot.pins > 0) return slot.pinned && StillAt(*slot.pinned, root) ? slot.pinned : nullptr;
    slot.held = opened;
    return opened;
}

void HeldRoots::Pin(char16_t letter, const std::optional<std::filesystem::path>& root) {
    auto index = Index(letter);
    if (!index) return;
    std::shared_ptr<RootHandle> opened;
    {
        std::lock_guard guard(mutex_);
        if (slots_[*index].pins > 0) {
            ++slots_[*index].pins;
            return;
        }
    }
    if (root) {
        // The root already held for a listing serves when it still stands at the path.
        std::shared_ptr<RootHandle> held;
        {
            std::lock_guard guard(mutex_);
            held = slots_[*index].held.lock();
        }
        opened = held && StillAt(*held, *root) ? held : OpenRoot(*root);
    }
    std::lock_guard guard(mutex_);
    Slot& slot = slots_[*index];
    if (slot.pins++ == 0) slot.pinned = std::move(opened);
}

bool HeldRoots::StillRoot(char16_t letter, const std::filesystem::path& root,
                          const RootHandle& held) {
    auto index = Index(letter);
    if (!index) return false;
    {
        std::lock_guard guard(mutex_);
        const Slot& slot = slots_[*index];
        // A pin taken since the listing opened decides which root is the drive's.
        if (slot.pins > 0 && slot.pinned.get() != &held) return false;
    }
    return StillAt(held, root);
}

std::atomic<int>* HeldRoots::ReadLean(char16_t letter) {
    auto index = Index(letter);
    return index ? &readLeans_[*index] : nullptr;
}

void HeldRoots::Unpin(char16_t letter) {
    auto index = Index(letter);
    if (!index) return;
    std::lock_guard guard(mutex_);
    Slot& slot = slots_[*index];
    if (slot.pins > 0 && --slot.pins == 0) slot.pinned.reset();
}

std::optional<std::size_t> HeldRoots::Index(char16_t letter) {
    if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 32);
    if (letter < u'A' || letter > u'Z') return std::nullopt;
    return static_cast<std::size_t>(letter - u'A');
}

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

}  // namespace

Fd OpenWithin(int folder, const std::string& name, std::u16string_view component, int flags,
              NameIndex& index, std::string* onDisk) {
    Fd fd(::openat(folder, name.c_str(), flags));
    if (fd && onDisk) *onDisk = name;
    if (!fd && errno == ENOENT) {
        if (auto other = index.Find(folder, component)) {
            fd = Fd(::openat(folder, other->c_str(), flags));
            if (fd && onDisk) *onDisk = std::move(*other);
        }
    }
    return fd;
}

std::optional<Target> Resolve(const DriveMap& drives, NameIndex& index, HeldRoots& roots,
                              std::u16string_view path, Walk walk,
                              std::u16string_view* lastComponent,
                              std::vector<std::string>* walked) {
    const bool statLast = walk == Walk::ToEntry;
    std::vector<std::u16string_view> components;
    if (!SplitPath(path, components)) return std::nullopt;
    auto root = drives.RootOf(path[0]);
    if (!root) return std::nullopt;
    Target t;
    if (!(t.root = roots.Root(path[0], *root, walk == Walk::ToListing))) return std::nullopt;
    t.folder = t.root->fd.get();
    t.rootPlace = t.root->place;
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
                    t.self.Reset();
                }
            }
            break;
        }
        // O_NOFOLLOW with O_DIRECTORY refuses a link to a folder: the walk never leaves.
        constexpr int kFlags = O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
        std::string onDisk;
        Fd next = OpenWithin(t.folder, *name, components[i], kFlags, index, &onDisk);
        // Nor does it enter another mount.
        if (!next || PlaceOf(next.get()) != t.rootPlace) return std::nullopt;
        if (!t.folderPath.empty()) t.folderPath += '/';
        t.folderPath += onDisk;
        if (walked) walked->push_back(std::move(onDisk));
        t.ownFolder = std::move(next);
        t.folder = t.ownFolder.get();
    }
    return t;
}

}  // namespace tarvalis::linuxfs

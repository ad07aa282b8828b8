#include "platform/linux/linux_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/dir_listing.h"
#include "platform/linux/dos_attributes.h"
#include "platform/linux/path_walk.h"
#include "text/text.h"

namespace tarvalis {

using namespace linuxfs;

namespace {

// Unlinks the entry; where its folder is read-only (no write permission at all), as Windows
// lets a read-only folder be emptied, the folder gets its write bit for the deletion and keeps
// its read-only attribute afterwards.
bool UnlinkWithin(const Target& t, int flags) {
    if (::unlinkat(t.folder, t.name.c_str(), flags) == 0) return true;
    if (errno != EACCES) return false;
    struct stat folder;
    if (::fstat(t.folder, &folder) != 0 || !S_ISDIR(folder.st_mode) || (folder.st_mode & 0222) != 0)
        return false;
    const std::string proc = ProcPath(t.folder);
    const mode_t mode = folder.st_mode & 07777;
    if (::chmod(proc.c_str(), mode | S_IWUSR) != 0) return false;
    bool removed = ::unlinkat(t.folder, t.name.c_str(), flags) == 0;
    ::chmod(proc.c_str(), mode);
    return removed;
}

// A folder with no write permission at all (a read-only folder, as Windows sees it) gets its
// owner's write bit for as long as this lives, as for a deletion in it; then its mode is put
// back. fd: the folder's descriptor, O_PATH or not.
class BorrowedWriteBit {
  public:
    explicit BorrowedWriteBit(int fd) {
        struct stat folder;
        if (::fstat(fd, &folder) != 0 || !S_ISDIR(folder.st_mode) || (folder.st_mode & 0222) != 0)
            return;
        proc_ = ProcPath(fd);
        mode_ = folder.st_mode & 07777;
        if (::chmod(proc_.c_str(), mode_ | S_IWUSR) != 0) proc_.clear();
    }
    ~BorrowedWriteBit() {
        if (!proc_.empty()) ::chmod(proc_.c_str(), mode_);
    }
    BorrowedWriteBit(const BorrowedWriteBit&) = delete;
    BorrowedWriteBit& operator=(const BorrowedWriteBit&) = delete;

  private:
    std::string proc_;
    mode_t mode_ = 0;
};

// The move without RENAME_NOREPLACE, for a file system that rejects the flag (a FUSE driver
// such as ntfs-3g): nothing that stands at the new name may be replaced.
bool MoveWithoutReplacing(const Target& from, const Target& to) {
    if (S_ISDIR(*from.mode)) {
        // A rename may replace only an empty folder, and this one is ours: made here, it fails
        // when the name is taken; should anything come into it meanwhile, the rename fails.
        if (::mkdirat(to.folder, to.name.c_str(), 0700) != 0) return false;
        if (::renameat(from.folder, from.name.c_str(), to.folder, to.name.c_str()) == 0)
            return true;
        ::unlinkat(to.folder, to.name.c_str(), AT_REMOVEDIR);
        return false;
    }
    // linkat refuses a name that is taken and does not follow a link given as the source.
    if (::linkat(from.folder, from.name.c_str(), to.folder, to.name.c_str(), 0) != 0) return false;
    if (::unlinkat(from.folder, from.name.c_str(), 0) == 0) return true;
    ::unlinkat(to.folder, to.name.c_str(), 0);
    return false;
}

}  // namespace

namespace linuxfs {

bool DeleteTarget(Target& t, MountStores& mounts) {
    if (t.name.empty() || S_ISDIR(*t.mode) || OnOtherMount(t)) return false;
    if (S_ISLNK(*t.mode)) {
        // A link to a folder is a folder to Windows, which DeleteFileW refuses.
        if (LinksToFolder(t)) return false;
    } else {
        // As on Windows, a read-only file is not deleted until its attribute is cleared.
        auto attributes = AttributesOf(t, mounts);
        if (!attributes || (*attributes & kAttrReadOnly)) return false;
    }
    return UnlinkWithin(t, 0);
}

bool RemoveFolderTarget(Target& t, MountStores& mounts) {
    if (t.name.empty() || OnOtherMount(t)) return false;
    if (S_ISLNK(*t.mode)) return LinksToFolder(t) && UnlinkWithin(t, 0);
    if (!S_ISDIR(*t.mode)) return false;
    auto attributes = AttributesOf(t, mounts);
    if (!attributes || (*attributes & kAttrReadOnly)) return false;
    return UnlinkWithin(t, AT_REMOVEDIR);
}

}  // namespace linuxfs

struct LinuxFileSystem::State {
    NameIndex names;
    HeldRoots roots;
    MountStores mounts;
};

LinuxFileSystem::LinuxFileSystem(DriveMap& drives)
    : drives_(drives), state_(std::make_unique<State>()) {}

LinuxFileSystem::~LinuxFileSystem() = default;

namespace {

class PinnedDrive : public DriveHold {
  public:
    PinnedDrive(HeldRoots& roots, char16_t letter) : roots_(roots), letter_(letter) {}
    ~PinnedDrive() override { roots_.Unpin(letter_); }
    PinnedDrive(const PinnedDrive&) = delete;
    PinnedDrive& operator=(const PinnedDrive&) = delete;

  private:
    HeldRoots& roots_;
    char16_t letter_;
};

}  // namespace

std::unique_ptr<DriveHold> LinuxFileSystem::HoldDrive(std::u16string_view drive) {
    if (drive.empty()) return nullptr;
    state_->roots.Pin(drive[0], drives_.RootOf(drive[0]));
    return std::make_unique<PinnedDrive>(state_->roots, drive[0]);
}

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
    auto t = Resolve(drives_, state_->names, state_->roots, folderPath, Walk::ToListing, &last);
    if (!t) return nullptr;
    std::string onDisk;
    Fd folder = t->name.empty() ? Fd(::fcntl(t->folder, F_DUPFD_CLOEXEC, 0))
                                : OpenWithin(t->folder, t->name, last,
                                             O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC,
                                             state_->names, &onDisk);
    // A mount point within the drive is another place: it is not listed, so never emptied.
    // It is told by its O_PATH descriptor, before anything is asked of its file system.
    if (!folder || PlaceOf(folder.get()) != t->rootPlace) return nullptr;
    Fd fd(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return nullptr;
    std::string onDiskPath = std::move(t->folderPath);
    if (!onDisk.empty()) {
        if (!onDiskPath.empty()) onDiskPath += '/';
        onDiskPath += onDisk;
    }
    return std::make_unique<LinuxDirListing>(
        *this, folderPath, drives_, state_->roots, state_->mounts, std::move(t->root),
        std::move(onDiskPath), std::move(fd), wantSize, sizeWanted);
}

std::optional<std::uint32_t> LinuxFileSystem::GetAttributes(std::u16string_view path) {
    auto t = Resolve(drives_, state_->names, state_->roots, path, Walk::ToEntry);
    if (!t || !StatTarget(*t)) return std::nullopt;
    return AttributesOf(*t, state_->mounts);
}

bool LinuxFileSystem::SetAttributes(std::u16string_view path, std::uint32_t attributes) {
    auto t = Resolve(drives_, state_->names, state_->roots, path, Walk::ToEntry);
    if (!t || !StatTarget(*t)) return false;
    return WriteAttributes(*t, state_->mounts, attributes);
}

bool LinuxFileSystem::DeleteFile(std::u16string_view path) {
    auto t = Resolve(drives_, state_->names, state_->roots, path, Walk::ToEntry);
    return t && StatTarget(*t) && DeleteTarget(*t, state_->mounts);
}

bool LinuxFileSystem::RemoveFolder(std::u16string_view path) {
    auto t = Resolve(drives_, state_->names, state_->roots, path, Walk::ToEntry);
    return t && StatTarget(*t) && RemoveFolderTarget(*t, state_->mounts);
}

bool LinuxFileSystem::CanChangeAttributes(std::u16string_view drive) {
    if (drive.size() < 2) return true;
    auto t = Resolve(drives_, state_->names, state_->roots, drive.substr(0, 2), Walk::ToEntry);
    // A drive that cannot be looked at says nothing against its file system.
    if (!t || !StatTarget(*t)) return true;
    return AttributesChangeable(*t, state_->mounts);
}

bool LinuxFileSystem::MoveWithinDrive(std::u16string_view from, std::u16string_view to) {
    if (from.empty() || to.empty() || ToLowerChar(from[0]) != ToLowerChar(to[0])) return false;
    auto source = Resolve(drives_, state_->names, state_->roots, from, Walk::ToEntry);
    if (!source || source->name.empty() || !StatTarget(*source) || OnOtherMount(*source))
        return false;
    auto target = Resolve(drives_, state_->names, state_->roots, to, Walk::ToEntry);
    if (!target || target->name.empty() || target->rootPlace != source->rootPlace) return false;
    // Taken, in this letter case or another (the walk found the other), or not to be told.
    if (StatTarget(*target) || errno != ENOENT) return false;
    auto move = [&] {
        if (::renameat2(source->folder, source->name.c_str(), target->folder, target->name.c_str(),
                        RENAME_NOREPLACE) == 0)
            return true;
        return errno == EINVAL && MoveWithoutReplacing(*source, *target);
    };
    if (move()) return true;
    if (errno != EACCES) return false;
    // Out of a read-only folder, or a read-only folder to a new parent (its ".." changes), as
    // Windows moves them: each gets its write bit for the move alone.
    BorrowedWriteBit sourceFolder(source->folder), targetFolder(target->folder);
    std::optional<BorrowedWriteBit> moved;
    if (S_ISDIR(*source->mode)) moved.emplace(source->self.get());
    return move();
}

long long LinuxFileSystem::ReadAt(std::u16string_view path, std::uint64_t offset,
                                  std::span<std::uint8_t> buffer) {
    auto t = Resolve(drives_, state_->names, state_->roots, path, Walk::ToEntry);
    if (!t || t->name.empty()) return -1;
    // Check the kind before a real open, so that no device or pipe is ever opened, and the
    // place, so that a file bound in from elsewhere is not read as the drive's.
    if (!StatTarget(*t) || !S_ISREG(*t->mode) || OnOtherMount(*t)) return -1;
    Fd fd(::open(ProcPath(t->self.get()).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return -1;
    return ReadFully(fd.get(), offset, buffer);
}

namespace {

// A link's target, "/" between names, each name mapped as a listing maps it.
std::u16string DecodeTarget(std::string_view bytes) {
    std::u16string text;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = bytes.find('/', start);
        text += DecodeFileName(bytes.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return text;
        text += u'/';
        start = slash + 1;
    }
}

std::optional<std::string> EncodeTarget(std::u16string_view text) {
    std::string bytes;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = text.find(u'/', start);
        const std::u16string_view name = text.substr(
            start, slash == std::u16string_view::npos ? std::u16string_view::npos : slash - start);
        if (!name.empty()) {
            auto encoded = EncodeFileName(name);
            if (!encoded) return std::nullopt;
            bytes += *encoded;
        }
        if (slash == std::u16string_view::npos) break;
        bytes += '/';
        start = slash + 1;
    }
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

std::int64_t Nanoseconds(const struct statx_timestamp& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

timespec Timespec(std::int64_t ns) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1000000000);
    t.tv_nsec = static_cast<long>(ns % 1000000000);
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1000000000;
        --t.tv_sec;
    }
    return t;
}

bool Accessible(int fd, int how) {
    return ::faccessat(AT_FDCWD, ProcPath(fd).c_str(), how, AT_EACCESS) == 0;
}

// Written beside its name under one of its own; only Commit gives it the name.
class LinuxNewFile : public NewFile {
  public:
    LinuxNewFile(Target folder, std::string temporary, Fd fd)
        : t_(std::move(folder)), temporary_(std::move(temporary)), fd_(std::move(fd)) {}
    ~LinuxNewFile() override {
        if (!committed_) ::unlinkat(t_.folder, temporary_.c_str(), 0);
    }
    bool Write(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        return true;
    }
    bool Commit() override {
        if (::fsync(fd_.get()) != 0 || ::close(fd_.release()) != 0) return false;
        const char* from = temporary_.c_str();
        const char* to = t_.name.c_str();
        if (::renameat2(t_.folder, from, t_.folder, to, RENAME_NOREPLACE) == 0) {
            committed_ = true;
        } else if ((errno == EINVAL || errno == ENOSYS) &&
                   ::linkat(t_.folder, from, t_.folder, to, 0) == 0) {
            // A driver without the flag: a link fails as well when the name is taken.
            committed_ = true;
            ::unlinkat(t_.folder, from, 0);
        }
        return committed_;
    }

  private:
    Target t_;
    std::string temporary_;
    Fd fd_;
    bool committed_ = false;
};

std::atomic<unsigned> newFileCount{0};

}  // namespace

std::optional<std::u16string> LinuxFileSystem::RealPath(std::u16string_view path) {
    std::vector<std::string> walked;
    auto t = Resolve(drives_, state_->names, state_->roots, path, Walk::ToEntry, nullptr, &walked);
    if (!t || !StatTarget(*t)) return std::nullopt;
    std::u16string real;
    for (const auto& name : walked) {
        real += DecodeFileName(name);
        real += u'\\';
    }
    real += DecodeFileName(t->name);
    if (t->name.empty() && !real.empty()) real.pop_back();
    return real;
}

bool LinuxFileSystem::WouldAllow(std::u16string_view path, FileChange change) {
    auto t = Resolve(drives_, state_->names, state_->roots, path, Walk::ToEntry);
    // What cannot be looked at is the operation's to refuse.
    if (!t || t->name.empty() || !StatTarget(*t)) return true;
    return WouldAllowTarget(*t, change, state_->mounts);
}

namespace linuxfs {

bool WouldAllowTarget(const Target& t, FileChange change, MountStores& mounts) {
    // The entry as StatTarget found it: its own descriptor, never its name looked up again.
    if (t.name.empty() || !t.mode || !t.self) return true;
    const uid_t me = ::geteuid();
    if (change == FileChange::Attributes) {
        if (S_ISLNK(*t.mode) || OnOtherMount(t)) return true;
        const bool owner = me == 0 || t.uid == me;
        // Judged by the store the write would use.
        const AttributeStore store = StoreOf(t, mounts);
        // vfat's attribute ioctl is a chmod, on a descriptor opened for reading.
        if (store == AttributeStore::Fat) return owner && Accessible(t.self.get(), R_OK);
        // The system keeps user.* xattrs of a sticky folder to the folder's owner.
        if (store == AttributeStore::DosAttrib && S_ISDIR(*t.mode) && (*t.mode & S_ISVTX) && !owner)
            return false;
        if (Accessible(t.self.get(), W_OK)) return true;
        if (errno == EROFS) return false;
        // The owner gives a read-only entry its write bit first.
        return owner;
    }
    struct stat folder;
    if (::fstat(t.folder, &folder) != 0) return true;
    // Others' entries in a sticky folder are their owners' and the folder's owner's to delete.
    if ((folder.st_mode & S_ISVTX) && me != 0 && me != t.uid && me != folder.st_uid) return false;
    if (Accessible(t.folder, W_OK | X_OK)) return true;
    if (errno == EROFS) return false;
    // A folder with no write permission at all gets its write bit for the deletion.
    const bool readOnly = (folder.st_mode & 0222) == 0;
    return readOnly && (me == 0 || (me == folder.st_uid && (folder.st_mode & S_IXUSR)));
}

}  // namespace linuxfs

std::optional<EntryStatus> LinuxFileSystem::GetStatus(std::u16string_view path) {
    auto t = Resolve(drives_, state_->names, state_->roots, path, Walk::ToEntry);
    if (!t || t->name.empty() || !StatTarget(*t)) return std::nullopt;
    struct statx sx;
    if (::statx(t->folder, t->name.c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_MODE | STATX_MTIME | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    EntryStatus status;
    status.mode = sx.stx_mode & 07777;
    status.modified = Nanoseconds(sx.stx_mtime);
    if (sx.stx_mask & STATX_BTIME) status.created = Nanoseconds(sx.stx_btime);
    if (S_ISLNK(sx.stx_mode)) {
        status.isLink = true;
        std::string target(4096, '\0');
        const ssize_t n = ::readlinkat(t->folder, t->name.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
        target.resize(static_cast<std::size_t>(n));
        status.linkTarget = DecodeTarget(target);
    }
    return status;
}

bool LinuxFileSystem::SetStatus(std::u16string_view path, const EntryStatus& status) {
    auto t = Resolve(drives_, state_->names, state_->roots, path, Walk::ToEntry);
    if (!t || t->name.empty() || !StatTarget(*t) || OnOtherMount(*t)) return false;
    const timespec times[2] = {{0, UTIME_OMIT}, Timespec(status.modified)};
    if (S_ISLNK(*t->mode))
        return status.modified == 0 ||
               ::utimensat(t->folder, t->name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
    // Through the entry's own descriptor: whatever takes its name meanwhile is not changed.
    Fd own = OpenPath(*t);
    struct stat st;
    if (!own || ::fstat(own.get(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    const std::string proc = ProcPath(own.get());
    bool ok = true;
    // A drive that keeps no permissions (FAT) gives every entry the same: nothing to change.
    if (status.mode != 0 && (st.st_mode & 07777) != status.mode)
        ok = ::chmod(proc.c_str(), status.mode) == 0;
    if (status.modified != 0) ok = ::utimensat(AT_FDCWD, proc.c_str(), times, 0) == 0 && ok;
    return ok;
}

bool LinuxFileSystem::CreateFolder(std::u16string_view path) {
    auto t = Resolve(drives_, state_->names, state_->roots, path, Walk::ToListing);
    if (!t) return false;
    if (t->name.empty()) return true;
    if (::mkdirat(t->folder, t->name.c_str(), 0755) == 0) return true;
    if (errno != EEXIST) return false;
    t->mode.reset();
    return StatTarget(*t) && S_ISDIR(*t->mode) && !OnOtherMount(*t);
}

std::unique_ptr<NewFile> LinuxFileSystem::CreateFile(std::u16string_view path) {
    auto t = Resolve(drives_, state_->names, state_->roots, path, Walk::ToListing);
    if (!t || t->name.empty()) return nullptr;
    struct stat st;
    if (::fstatat(t->folder, t->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return nullptr;
    char temporary[64];
    std::snprintf(temporary, sizeof temporary, ".tarvalis-restore-%d-%u",
                  static_cast<int>(::getpid()), newFileCount.fetch_add(1));
    Fd fd(
        ::openat(t->folder, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return nullptr;
    return std::make_unique<LinuxNewFile>(std::move(*t), temporary, std::move(fd));
}

bool LinuxFileSystem::CreateLink(std::u16string_view path, std::u16string_view target) {
    auto t = Resolve(drives_, state_->names, state_->roots, path, Walk::ToListing);
    auto bytes = EncodeTarget(target);
    if (!t || t->name.empty() || !bytes) return false;
    return ::symlinkat(bytes->c_str(), t->folder, t->name.c_str()) == 0;
}

}  // namespace tarvalis

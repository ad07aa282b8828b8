#include "platform/linux/linux_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/dir_listing.h"
#include "platform/linux/dos_attributes.h"
#include "platform/linux/path_walk.h"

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

}  // namespace tarvalis

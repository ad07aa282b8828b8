#include "platform/linux/dir_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/linux/file_names.h"

namespace tarvalis::linuxfs {

namespace {

// Most names are ASCII without a backslash: widened into the entry's own buffer, which the
// next entry reuses, rather than decoded into a new string. Whether the name was one of them,
// which encodes back to the same bytes.
bool DecodeInto(const char* name, std::u16string& out) {
    const std::size_t n = std::strlen(name);
    out.resize(n);
    char16_t* to = out.data();
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b >= 0x80 || b == '\\') {
            out = DecodeFileName(name);
            return false;
        }
        to[i] = static_cast<char16_t>(b);
    }
    return true;
}

}  // namespace

bool LinuxDirListing::Next(DirEntry& entry) {
    wanted_ = nullptr;
    while (const Record* e = NextRecord()) {
        if (IsDotName(e->d_name)) continue;
        const bool plain = DecodeInto(e->d_name, entry.name);
        entry.isFolder = e->d_type == DT_DIR;
        entry.isLink = e->d_type == DT_LNK;
        entry.size = 0;
        entry.sizeUnknown = false;
        bool wantSize = wantSize_ && (e->d_type == DT_REG || e->d_type == DT_UNKNOWN) &&
                        (!sizeWanted_ || sizeWanted_(entry.name));
        if (wantSize && sizeWanted_) {
            wanted_ = e;
            wantedPlain_ = plain;
            wantedName_.assign(entry.name);
            // A kind the folder read did not give costs the look anyway.
            wantedLooked_ = e->d_type == DT_UNKNOWN || SizeLookPays();
            if (!wantedLooked_) {
                entry.sizeUnknown = true;
                wantSize = false;
            }
        }
        if (e->d_type == DT_UNKNOWN || wantSize) {
            struct stat st;
            if (::fstatat(fd_.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                entry.isFolder = S_ISDIR(st.st_mode);
                entry.isLink = S_ISLNK(st.st_mode);
                if (wantSize && S_ISREG(st.st_mode)) {
                    entry.size = static_cast<std::uint64_t>(st.st_size);
                    // Counted against the look; a read of it that follows makes up for it.
                    if (wanted_) Lean(-1);
                }
            }
        }
        if (entry.isLink) {
            // As Windows lists a link to a folder: a folder that is a reparse point, so that
            // what acts on folders meets it as one. Only the target's kind is read, and only
            // within the drive.
            entry.isFolder = LinksToFolder(*root_, folderPath_, fd_.get(), e->d_name);
        }
        return true;
    }
    return false;
}

std::optional<Target> LinuxDirListing::Entry(std::u16string_view name) {
    if (!IsEntryName(name)) return std::nullopt;
    auto onDisk = EncodeFileName(name);
    if (!onDisk) return std::nullopt;
    Target t;
    t.root = root_;
    t.folder = fd_.get();
    t.folderPath = folderPath_;
    t.name = std::move(*onDisk);
    t.rootPlace = root_->place;
    if (!StatTarget(t)) return std::nullopt;
    return t;
}

bool LinuxDirListing::DriveStillHere(Look look) {
    // A look costs a walk of the drive's own path; a sweep lists thousands of folders a second.
    constexpr std::int64_t kRecent = 10'000'000;  // 10 ms
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    if (look == Look::Recent && now - root_->seenAt.load(std::memory_order_relaxed) < kRecent)
        return true;
    const char16_t letter = folderPath().empty() ? u'\0' : folderPath()[0];
    auto root = drives_.RootOf(letter);
    if (!root || !roots_.StillRoot(letter, *root, *root_)) return false;
    root_->seenAt.store(now, std::memory_order_relaxed);
    return true;
}

std::unique_ptr<DirListing> LinuxDirListing::OpenSizedListing(
    std::u16string_view name, bool (*sizeWanted)(std::u16string_view)) {
    if (!IsEntryName(name)) return nullptr;
    auto onDisk = EncodeFileName(name);
    // Listing only reads, within the folder held: a recent look that the drive is still here
    // will do.
    if (!onDisk || !DriveStillHere(Look::Recent)) return nullptr;
    Fd fd = OpenFolderWithin(fd_.get(), onDisk->c_str(), root_->place);
    if (!fd) return nullptr;
    std::string subPath = folderPath_;
    if (!subPath.empty()) subPath += '/';
    subPath += *onDisk;
    std::u16string path = PathOf(name);
    path += u'\\';
    return std::make_unique<LinuxDirListing>(files(), path, drives_, roots_, mounts_, root_,
                                             std::move(subPath), std::move(fd), true, sizeWanted);
}

std::optional<std::uint32_t> LinuxDirListing::GetAttributes(std::u16string_view name) {
    auto t = Entry(name);
    if (!t) return std::nullopt;
    return AttributesOf(*t, mounts_);
}

bool LinuxDirListing::SetAttributes(std::u16string_view name, std::uint32_t attributes) {
    if (!DriveStillHere()) return false;
    auto t = Entry(name);
    return t && WriteAttributes(*t, mounts_, attributes);
}

bool LinuxDirListing::DeleteFile(std::u16string_view name) {
    if (!DriveStillHere()) return false;
    auto t = Entry(name);
    return t && DeleteTarget(*t, mounts_);
}

bool LinuxDirListing::RemoveFolder(std::u16string_view name) {
    if (!DriveStillHere()) return false;
    auto t = Entry(name);
    return t && RemoveFolderTarget(*t, mounts_);
}

bool LinuxDirListing::WouldAllow(std::u16string_view name, FileChange change) {
    auto t = Entry(name);
    // What cannot be looked at is the operation's to refuse.
    return !t || WouldAllowTarget(*t, change, mounts_);
}

// The look at a size costs about what the open of the file does (the name is looked up
// either way), so it pays only while a file whose size is wanted is mostly too small to be
// read: each look is -1, each file read after all +2, each read that found the file too short
// -1; above 0 (more than a third read) files are left to be read. Bounded, so that a drive
// whose files change kind is followed within a few dozen files. Only the cost is at stake:
// every file is checked once opened, whichever way it came.
bool LinuxDirListing::SizeLookPays() const {
    return !readLean_ || readLean_->load(std::memory_order_relaxed) <= 0;
}

void LinuxDirListing::Lean(int by) {
    constexpr int kBound = 32;
    if (!readLean_) return;
    const int now = readLean_->load(std::memory_order_relaxed);
    readLean_->store(std::clamp(now + by, -kBound, kBound), std::memory_order_relaxed);
}

long long LinuxDirListing::ReadAt(std::u16string_view name, std::uint64_t offset,
                                  std::span<std::uint8_t> buffer) {
    if (!IsEntryName(name)) return -1;
    // The entry just listed, when its name is plain, is opened by the name its record holds;
    // any other as its name encodes, which fails for one that no path can hold.
    const bool listed = wanted_ && name == wantedName_;
    std::optional<std::string> encoded;
    if (!(listed && wantedPlain_) && !(encoded = EncodeFileName(name))) return -1;
    const char* onDisk = encoded ? encoded->c_str() : wanted_->d_name;
    std::uint64_t size = 0;
    Fd fd = OpenFileWithin(fd_.get(), onDisk, *root_, size);
    if (!fd) return -1;
    // What a read there would give, where the size was looked at anyway.
    const long long read = size > offset ? ReadFully(fd.get(), offset, buffer) : 0;
    if (listed) Lean(wantedLooked_ ? 3 : (read > 0 ? 2 : -1));
    return read;
}

bool LinuxDirListing::Refill() {
    if (done_) return false;
    long n = ::syscall(SYS_getdents64, fd_.get(), buffer_, sizeof buffer_);
    if (n <= 0) {
        done_ = true;
        return false;
    }
    at_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
}

}  // namespace tarvalis::linuxfs

#include "platform/linux/linux_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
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

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }

  private:
    void Reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

std::string ProcPath(int fd) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "/proc/self/fd/%d", fd);
    return buffer;
}

bool IsDotName(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A resolved path: the folder that holds the entry and the entry's name on disk. An empty
// name stands for the folder itself (the drive's root). The walk keeps the entry's status when
// it had to read it anyway.
struct Target {
    Fd folder;
    std::string name;
    std::optional<struct stat> status;
};

bool StatTarget(Target& t, struct stat& st) {
    if (t.status) {
        st = *t.status;
        return true;
    }
    if (t.name.empty()) return ::fstat(t.folder.get(), &st) == 0;
    return ::fstatat(t.folder.get(), t.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// An O_PATH descriptor of the entry itself, a link included; nothing is followed.
Fd OpenPath(const Target& t) {
    if (t.name.empty()) return Fd(::fcntl(t.folder.get(), F_DUPFD_CLOEXEC, 0));
    return Fd(::openat(t.folder.get(), t.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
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

namespace {

// Splits "X:", "X:\" or "X:\a\b" (one trailing backslash allowed) and walks it from the root.
// Each component is its exact name when that exists, else the first entry that equals it
// without regard to letter case, else the exact name (which then fails).
std::optional<Target> Resolve(const DriveMap& drives, LinuxFileSystem::NameIndex& index,
                              std::u16string_view path) {
    if (path.size() < 2 || path.size() > kMaxPathLength || path[1] != u':') return std::nullopt;
    auto root = drives.RootOf(path[0]);
    if (!root) return std::nullopt;
    std::u16string_view rest = path.substr(2);
    std::vector<std::u16string_view> components;
    if (!rest.empty()) {
        if (rest[0] != u'\\') return std::nullopt;
        rest.remove_prefix(1);
        if (!rest.empty() && rest.back() == u'\\') rest.remove_suffix(1);
        while (!rest.empty()) {
            auto cut = rest.find(u'\\');
            auto component = rest.substr(0, cut);
            if (component.empty() || component == u"." || component == u"..") return std::nullopt;
            components.push_back(component);
            if (cut == std::u16string_view::npos) break;
            rest.remove_prefix(cut + 1);
            if (rest.empty()) return std::nullopt;  // a second trailing backslash
        }
    }
    Target t;
    t.folder = Fd(::open(root->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!t.folder) return std::nullopt;
    for (std::size_t i = 0; i < components.size(); ++i) {
        auto name = EncodeFileName(components[i]);
        if (!name) return std::nullopt;
        if (i + 1 == components.size()) {
            struct stat st;
            if (::fstatat(t.folder.get(), name->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                t.status = st;
            } else if (errno == ENOENT) {
                if (auto other = index.Find(t.folder.get(), components[i])) name = std::move(other);
            }
            t.name = std::move(*name);
            break;
        }
        // O_NOFOLLOW with O_DIRECTORY refuses a link to a folder: the walk never leaves.
        constexpr int kFlags = O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
        Fd next(::openat(t.folder.get(), name->c_str(), kFlags));
        if (!next && errno == ENOENT) {
            if (auto other = index.Find(t.folder.get(), components[i]))
                next = Fd(::openat(t.folder.get(), other->c_str(), kFlags));
        }
        if (!next) return std::nullopt;
        t.folder = std::move(next);
    }
    return t;
}

enum class AttributeStore { Fat, Ntfs, DosAttrib };

AttributeStore StoreOf(int fd) {
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0) return AttributeStore::DosAttrib;
    auto type = static_cast<long>(fs.f_type);
    if (type == kMsdosMagic) return AttributeStore::Fat;
    if (type == kNtfsMagic || type == kNtfs3Magic) return AttributeStore::Ntfs;
    if (type == kFuseMagic) {
        // ntfs-3g is a FUSE file system; its attribute xattr tells it from the others.
        std::uint8_t probe[4];
        if (::getxattr(ProcPath(fd).c_str(), kNtfsAttribXattr, probe, sizeof probe) == 4)
            return AttributeStore::Ntfs;
    }
    return AttributeStore::DosAttrib;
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

// The stored attribute bits of an entry that is not a link; nothing when they cannot be read.
std::optional<std::uint32_t> ReadStored(int pathFd, AttributeStore store) {
    auto proc = ProcPath(pathFd);
    switch (store) {
        case AttributeStore::Fat: {
            Fd fd(::open(proc.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            std::uint32_t attr = 0;
            if (!fd || ::ioctl(fd.get(), FAT_IOCTL_GET_ATTRIBUTES, &attr) != 0) return std::nullopt;
            return attr & kFatSettable;
        }
        case AttributeStore::Ntfs: {
            std::uint8_t raw[4];
            if (::getxattr(proc.c_str(), kNtfsAttribXattr, raw, sizeof raw) != 4)
                return std::nullopt;
            return static_cast<std::uint32_t>(raw[0] | raw[1] << 8 | raw[2] << 16 |
                                              static_cast<std::uint32_t>(raw[3]) << 24) &
                   kSettable;
        }
        case AttributeStore::DosAttrib: {
            char raw[64];
            auto n = ::getxattr(proc.c_str(), kDosAttribXattr, raw, sizeof raw);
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

std::optional<std::uint32_t> AttributesOf(const Target& t, const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return kAttrReparsePoint;
    Fd fd = OpenPath(t);
    if (!fd) return std::nullopt;
    auto stored = ReadStored(fd.get(), StoreOf(fd.get()));
    if (!stored) return std::nullopt;
    std::uint32_t bits = *stored;
    if ((st.st_mode & 0222) == 0) bits |= kAttrReadOnly;
    if (S_ISDIR(st.st_mode)) return bits | kAttrDirectory;
    return bits == 0 ? kAttrNormal : bits;
}

bool WriteStored(int pathFd, AttributeStore store, std::uint32_t bits, bool isFolder) {
    auto proc = ProcPath(pathFd);
    switch (store) {
        case AttributeStore::Fat: {
            Fd fd(::open(proc.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            std::uint32_t attr = (bits & kFatSettable) | (isFolder ? kAttrDirectory : 0u);
            return fd && ::ioctl(fd.get(), FAT_IOCTL_SET_ATTRIBUTES, &attr) == 0;
        }
        case AttributeStore::Ntfs: {
            std::uint8_t raw[4];
            if (::getxattr(proc.c_str(), kNtfsAttribXattr, raw, sizeof raw) != 4) return false;
            std::uint32_t old = static_cast<std::uint32_t>(
                raw[0] | raw[1] << 8 | raw[2] << 16 | static_cast<std::uint32_t>(raw[3]) << 24);
            std::uint32_t value = (old & ~(kSettable | kAttrNormal)) | bits;
            if (value == 0) value = kAttrNormal;
            for (int i = 0; i < 4; ++i) raw[i] = static_cast<std::uint8_t>(value >> (8 * i));
            return ::setxattr(proc.c_str(), kNtfsAttribXattr, raw, sizeof raw, 0) == 0;
        }
        case AttributeStore::DosAttrib: {
            // Read-only lives in the permission bits; the xattr keeps the rest, as Wine does.
            bits &= ~kAttrReadOnly;
            if (bits == 0) {
                return ::removexattr(proc.c_str(), kDosAttribXattr) == 0 || errno == ENODATA ||
                       errno == ENOTSUP;
            }
            char text[16];
            int n = std::snprintf(text, sizeof text, "0x%x", bits);
            return ::setxattr(proc.c_str(), kDosAttribXattr, text, static_cast<std::size_t>(n),
                              0) == 0;
        }
    }
    return false;
}

class LinuxDirListing : public DirListing {
  public:
    // Sizes: none, all (wantSize), or only for the names that sizeWanted passes.
    LinuxDirListing(DIR* dir, bool wantSize, bool (*sizeWanted)(std::u16string_view))
        : dir_(dir), wantSize_(wantSize), sizeWanted_(sizeWanted) {}
    ~LinuxDirListing() override { ::closedir(dir_); }
    LinuxDirListing(const LinuxDirListing&) = delete;
    LinuxDirListing& operator=(const LinuxDirListing&) = delete;

    bool Next(DirEntry& entry) override {
        while (dirent* e = ::readdir(dir_)) {
            if (IsDotName(e->d_name)) continue;
            entry.name = DecodeFileName(e->d_name);
            entry.isFolder = e->d_type == DT_DIR;
            entry.isLink = e->d_type == DT_LNK;
            entry.size = 0;
            bool wantSize = wantSize_ && (e->d_type == DT_REG || e->d_type == DT_UNKNOWN) &&
                            (!sizeWanted_ || sizeWanted_(entry.name));
            if (e->d_type == DT_UNKNOWN || wantSize) {
                struct stat st;
                if (::fstatat(::dirfd(dir_), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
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
    DIR* dir_;
    bool wantSize_;
    bool (*sizeWanted_)(std::u16string_view);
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

LinuxFileSystem::LinuxFileSystem(DriveMap& drives)
    : drives_(drives), names_(std::make_unique<NameIndex>()) {}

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
    auto t = Resolve(drives_, *names_, folderPath);
    if (!t) return nullptr;
    Fd fd(t->name.empty() ? ::openat(t->folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                          : ::openat(t->folder.get(), t->name.c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return nullptr;
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) return nullptr;
    fd.release();
    return std::make_unique<LinuxDirListing>(dir, wantSize, sizeWanted);
}

std::optional<std::uint32_t> LinuxFileSystem::GetAttributes(std::u16string_view path) {
    auto t = Resolve(drives_, *names_, path);
    struct stat st;
    if (!t || !StatTarget(*t, st)) return std::nullopt;
    return AttributesOf(*t, st);
}

bool LinuxFileSystem::SetAttributes(std::u16string_view path, std::uint32_t attributes) {
    auto t = Resolve(drives_, *names_, path);
    struct stat st;
    if (!t || !StatTarget(*t, st)) return false;
    if (S_ISLNK(st.st_mode)) return false;  // a link keeps no attributes of its own here
    Fd fd = OpenPath(*t);
    if (!fd) return false;
    std::uint32_t bits = attributes & kSettable;
    auto store = StoreOf(fd.get());
    bool ok = WriteStored(fd.get(), store, bits, S_ISDIR(st.st_mode));
    if (store != AttributeStore::Fat) {
        // FAT keeps its permission bits in step with the read-only attribute by itself.
        mode_t mode = st.st_mode & 07777;
        mode_t wanted = mode;
        if (bits & kAttrReadOnly)
            wanted = mode & ~mode_t{0222};
        else if ((mode & 0222) == 0)
            wanted = mode | S_IWUSR;
        if (wanted != mode && ::chmod(ProcPath(fd.get()).c_str(), wanted) != 0) ok = false;
    }
    return ok;
}

bool LinuxFileSystem::DeleteFile(std::u16string_view path) {
    auto t = Resolve(drives_, *names_, path);
    struct stat st;
    if (!t || t->name.empty() || !StatTarget(*t, st) || S_ISDIR(st.st_mode)) return false;
    if (!S_ISLNK(st.st_mode)) {
        // As on Windows, a read-only file is not deleted until its attribute is cleared.
        auto attributes = AttributesOf(*t, st);
        if (!attributes || (*attributes & kAttrReadOnly)) return false;
    }
    return ::unlinkat(t->folder.get(), t->name.c_str(), 0) == 0;
}

bool LinuxFileSystem::RemoveFolder(std::u16string_view path) {
    auto t = Resolve(drives_, *names_, path);
    struct stat st;
    if (!t || t->name.empty() || !StatTarget(*t, st)) return false;
    if (S_ISLNK(st.st_mode)) return ::unlinkat(t->folder.get(), t->name.c_str(), 0) == 0;
    if (!S_ISDIR(st.st_mode)) return false;
    auto attributes = AttributesOf(*t, st);
    if (!attributes || (*attributes & kAttrReadOnly)) return false;
    return ::unlinkat(t->folder.get(), t->name.c_str(), AT_REMOVEDIR) == 0;
}

long long LinuxFileSystem::ReadAt(std::u16string_view path, std::uint64_t offset,
                                  std::span<std::uint8_t> buffer) {
    auto t = Resolve(drives_, *names_, path);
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

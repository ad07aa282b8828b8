#include "platform/linux/linux_host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/file_names.h"
#include "platform/linux/unique_fd.h"
#include "text/text.h"

namespace tarvalis {

namespace fs = std::filesystem;

namespace {

// The quarantine's durability comes from HostFolder::Sync, one for a whole batch.
class FdWriter : public HostWriter {
  public:
    explicit FdWriter(UniqueFd fd) : fd_(std::move(fd)) {}
    bool Write(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        return true;
    }
    bool Finish() override { return ::close(fd_.release()) == 0; }

  private:
    UniqueFd fd_;
};

class FdReader : public HostReader {
  public:
    explicit FdReader(UniqueFd fd) : fd_(std::move(fd)) {}
    long long Read(std::span<std::uint8_t> buffer) override {
        for (;;) {
            ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

  private:
    UniqueFd fd_;
};

std::string ProcFd(int fd) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "/proc/self/fd/%d", fd);
    return buffer;
}

// "a\b" as the names of a walk; nothing for an empty, "." or ".." name or one with no bytes.
std::optional<std::vector<std::string>> Names(std::u16string_view relative) {
    std::vector<std::string> names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find(u'\\', start);
        const std::u16string_view name = relative.substr(
            start, slash == std::u16string_view::npos ? std::u16string_view::npos : slash - start);
        auto bytes = EncodeFileName(name);
        if (name.empty() || name == u"." || name == u".." || !bytes) return std::nullopt;
        names.push_back(std::move(*bytes));
        if (slash == std::u16string_view::npos) return names;
        start = slash + 1;
    }
}

class LinuxHostFolder : public HostFolder {
  public:
    explicit LinuxHostFolder(UniqueFd fd) : fd_(std::move(fd)) {}

    bool MakeFolders(std::u16string_view relative) override {
        auto names = Names(relative);
        if (!names) return false;
        UniqueFd folder = Walk(*names, names->size(), true);
        return static_cast<bool>(folder);
    }
    std::unique_ptr<HostWriter> CreateNew(std::u16string_view relative) override {
        std::string last;
        UniqueFd parent = Parent(relative, last);
        if (!parent) return nullptr;
        UniqueFd fd(::openat(parent.get(), last.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) return nullptr;
        return std::make_unique<FdWriter>(std::move(fd));
    }
    std::unique_ptr<HostReader> Open(std::u16string_view relative) override {
        std::string last;
        UniqueFd parent = Parent(relative, last);
        if (!parent) return nullptr;
        // The kind first, on a descriptor that opens nothing: no pipe or device is ever opened.
        UniqueFd path(::openat(parent.get(), last.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!path || ::fstat(path.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
        UniqueFd fd(
            ::open(ProcFd(path.get()).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd) return nullptr;
        return std::make_unique<FdReader>(std::move(fd));
    }
    bool RemoveFile(std::u16string_view relative) override {
        std::string last;
        UniqueFd parent = Parent(relative, last);
        return parent && ::unlinkat(parent.get(), last.c_str(), 0) == 0;
    }
    bool AppendLine(std::u16string_view relative, std::u16string_view line) override {
        std::string last;
        UniqueFd parent = Parent(relative, last);
        if (!parent) return false;
        UniqueFd fd(::openat(parent.get(), last.c_str(),
                             O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) return false;
        FdWriter writer(std::move(fd));
        const std::string bytes = Utf16ToUtf8(line) + "\n";
        return writer.Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}) &&
               writer.Finish();
    }
    bool Sync() override { return ::syncfs(fd_.get()) == 0 && ::fsync(fd_.get()) == 0; }

  private:
    // The folder of the first count names, each made when make is set.
    UniqueFd Walk(const std::vector<std::string>& names, std::size_t count, bool make) {
        UniqueFd folder(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
        for (std::size_t i = 0; folder && i < count; ++i) {
            constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
            UniqueFd next(::openat(folder.get(), names[i].c_str(), kFlags));
            if (!next && errno == ENOENT && make &&
                (::mkdirat(folder.get(), names[i].c_str(), 0700) == 0 || errno == EEXIST))
                next = UniqueFd(::openat(folder.get(), names[i].c_str(), kFlags));
            folder = std::move(next);
        }
        return folder;
    }
    UniqueFd Parent(std::u16string_view relative, std::string& last) {
        auto names = Names(relative);
        if (!names) return UniqueFd();
        last = names->back();
        return Walk(*names, names->size() - 1, false);
    }

    UniqueFd fd_;
};

// The octal escapes of /proc/self/mountinfo (\040 for a space) undone.
std::string Unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const bool octal = field[i] == '\\' && i + 3 < field.size() &&
                           std::all_of(field.begin() + static_cast<long>(i) + 1,
                                       field.begin() + static_cast<long>(i) + 4,
                                       [](char c) { return c >= '0' && c <= '7'; });
        if (!octal) {
            out += field[i];
            continue;
        }
        out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                 (field[i + 3] - '0'));
        i += 3;
    }
    return out;
}

// Where an open folder lies within its file system: the device, and its path from the file
// system's own root, the same however (and however often) it is mounted.
struct Place {
    dev_t device = 0;
    std::string path;
};

std::optional<Place> PlaceOf(int fd) {
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID))
        return std::nullopt;
    std::error_code ec;
    const std::string seen = fs::read_symlink(ProcFd(fd), ec).string();
    if (ec || seen.empty() || seen[0] != '/') return std::nullopt;
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mountinfo, line)) {
        std::istringstream fields(line);
        std::uint64_t id = 0, parent = 0;
        std::string numbers, root, point;
        if (!(fields >> id >> parent >> numbers >> root >> point) || id != sx.stx_mnt_id) continue;
        root = Unescape(root);
        point = Unescape(point);
        std::string below = seen;
        if (point != "/") {
            if (seen.compare(0, point.size(), point) != 0 ||
                (seen.size() > point.size() && seen[point.size()] != '/'))
                return std::nullopt;
            below = seen.substr(point.size());
        }
        std::string path;
        if (root != "/") path.append(root);
        path.append(below);
        if (path.empty()) path.push_back('/');
        return Place{makedev(sx.stx_dev_major, sx.stx_dev_minor), path};
    }
    return std::nullopt;
}

bool IsUnderPath(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

bool LinuxHostFiles::FolderOnDrive(int folder, std::u16string_view drive) {
    if (drive.empty()) return false;
    auto root = drives_.RootOf(ToUpperChar(drive[0]));
    if (!root) return false;
    UniqueFd rootFd(::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat rootStat, folderStat;
    // A drive that cannot be looked at is no place to judge by: refuse.
    if (!rootFd || ::fstat(rootFd.get(), &rootStat) != 0 || ::fstat(folder, &folderStat) != 0)
        return true;
    if (rootStat.st_dev != folderStat.st_dev) return false;
    auto rootPlace = PlaceOf(rootFd.get());
    auto folderPlace = PlaceOf(folder);
    if (!rootPlace || !folderPlace) return true;
    return IsUnderPath(folderPlace->path, rootPlace->path);
}

bool LinuxHostFiles::IsOnDrive(std::u16string_view hostPath, std::u16string_view drive) {
    // The nearest folder at or above the path that exists, as it would be made.
    std::error_code ec;
    fs::path path = fs::absolute(Utf16ToUtf8(hostPath), ec).lexically_normal();
    for (;;) {
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd) return FolderOnDrive(fd.get(), drive);
        if (path == path.root_path() || path.empty()) return false;
        path = path.parent_path();
    }
}

std::u16string LinuxHostFiles::Join(std::u16string_view folder, std::u16string_view relative) {
    std::u16string path(folder);
    if (!path.empty() && path.back() != u'/') path += u'/';
    for (char16_t c : relative) path += c == u'\\' ? u'/' : c;
    return path;
}

std::vector<std::u16string> LinuxHostFiles::ListFolders(std::u16string_view hostPath) {
    std::vector<std::u16string> names;
    std::error_code ec;
    for (fs::directory_iterator it(Utf16ToUtf8(hostPath), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            names.push_back(Utf8ToUtf16(it->path().filename().string()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::unique_ptr<HostFolder> LinuxHostFiles::OpenFolder(std::u16string_view hostPath,
                                                       std::u16string_view drive, bool create) {
    const std::string path = Utf16ToUtf8(hostPath);
    if (create) {
        std::error_code ec;
        fs::create_directories(path, ec);
    }
    // The path is followed once, here; from now on only the descriptor counts.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || FolderOnDrive(fd.get(), drive)) return nullptr;
    return std::make_unique<LinuxHostFolder>(std::move(fd));
}

}  // namespace tarvalis

#include "platform/linux/linux_host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/linux/linux_file_system.h"
#include "text/text.h"

namespace tarvalis {

namespace fs = std::filesystem;

namespace {

class FdWriter : public HostWriter {
  public:
    explicit FdWriter(int fd) : fd_(fd) {}
    ~FdWriter() override {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Write(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        return true;
    }
    bool Finish() override {
        const bool synced = ::fsync(fd_) == 0;
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        return synced && closed;
    }

  private:
    int fd_;
};

class FdReader : public HostReader {
  public:
    explicit FdReader(int fd) : fd_(fd) {}
    ~FdReader() override { ::close(fd_); }
    long long Read(std::span<std::uint8_t> buffer) override {
        for (;;) {
            ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

  private:
    int fd_;
};

std::string HostPath(std::u16string_view path) {
    return Utf16ToUtf8(path);
}

// The nearest path at or above `path` that exists, made canonical.
fs::path NearestExisting(fs::path path) {
    std::error_code ec;
    path = fs::absolute(path, ec).lexically_normal();
    while (!path.empty()) {
        fs::path canonical = fs::canonical(path, ec);
        if (!ec) return canonical;
        if (path == path.root_path()) break;
        path = path.parent_path();
    }
    return "/";
}

bool IsUnder(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // the empty name of a trailing slash
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

}  // namespace

bool LinuxHostFiles::IsOnDrive(std::u16string_view hostPath, std::u16string_view drive) {
    if (drive.empty()) return false;
    auto root = drives_.RootOf(ToUpperChar(drive[0]));
    if (!root) return false;
    std::error_code ec;
    const fs::path rootPath = fs::canonical(*root, ec);
    if (ec) return false;
    const fs::path target = NearestExisting(HostPath(hostPath));
    if (IsUnder(target, rootPath)) return true;
    // A root that is a volume of its own (a mount point) holds everything on that volume, also
    // where the volume is mounted a second time.
    struct stat rootStat {
    }, parentStat{}, targetStat{};
    if (::stat(rootPath.c_str(), &rootStat) != 0 ||
        ::stat(rootPath.parent_path().c_str(), &parentStat) != 0 ||
        ::stat(target.c_str(), &targetStat) != 0)
        return false;
    return rootStat.st_dev != parentStat.st_dev && targetStat.st_dev == rootStat.st_dev;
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
    for (fs::directory_iterator it(HostPath(hostPath), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            names.push_back(Utf8ToUtf16(it->path().filename().string()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool LinuxHostFiles::MakeFolders(std::u16string_view hostPath) {
    std::error_code ec;
    fs::create_directories(HostPath(hostPath), ec);
    return !ec && fs::is_directory(HostPath(hostPath), ec);
}

std::unique_ptr<HostWriter> LinuxHostFiles::CreateNew(std::u16string_view hostPath) {
    int fd = ::open(HostPath(hostPath).c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return std::make_unique<FdWriter>(fd);
}

std::unique_ptr<HostReader> LinuxHostFiles::Open(std::u16string_view hostPath) {
    int fd = ::open(HostPath(hostPath).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<FdReader>(fd);
}

bool LinuxHostFiles::RemoveFile(std::u16string_view hostPath) {
    return ::unlink(HostPath(hostPath).c_str()) == 0;
}

bool LinuxHostFiles::AppendLine(std::u16string_view hostPath, std::u16string_view line) {
    int fd = ::open(HostPath(hostPath).c_str(),
                    O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    FdWriter writer(fd);
    const std::string bytes = Utf16ToUtf8(line) + "\n";
    return writer.Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}) &&
           writer.Finish();
}

int LinuxHostFiles::OpenDriveParent(std::u16string_view drivePath, std::string* last) {
    if (drivePath.size() < 4 || drivePath[1] != u':' || drivePath[2] != u'\\') return -1;
    auto root = drives_.RootOf(ToUpperChar(drivePath[0]));
    if (!root) return -1;
    int fd = ::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::u16string_view rest = drivePath.substr(3);
    for (;;) {
        const std::size_t slash = rest.find(u'\\');
        const std::u16string_view name = rest.substr(0, slash);
        auto bytes = EncodeFileName(name);
        if (name.empty() || name == u"." || name == u".." || !bytes) {
            ::close(fd);
            return -1;
        }
        if (slash == std::u16string_view::npos) {
            *last = *bytes;
            return fd;
        }
        int next = ::openat(fd, bytes->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        if (next < 0) return -1;
        fd = next;
        rest = rest.substr(slash + 1);
    }
}

bool LinuxHostFiles::CreateDriveFolder(std::u16string_view drivePath) {
    std::string name;
    int parent = OpenDriveParent(drivePath, &name);
    if (parent < 0) return false;
    bool ok = ::mkdirat(parent, name.c_str(), 0755) == 0;
    if (!ok && errno == EEXIST) {
        struct stat st {};
        ok = ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    ::close(parent);
    return ok;
}

std::unique_ptr<HostWriter> LinuxHostFiles::CreateDriveFile(std::u16string_view drivePath) {
    std::string name;
    int parent = OpenDriveParent(drivePath, &name);
    if (parent < 0) return nullptr;
    int fd =
        ::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    ::close(parent);
    if (fd < 0) return nullptr;
    return std::make_unique<FdWriter>(fd);
}

}  // namespace tarvalis

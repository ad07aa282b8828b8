#include "platform/win32/win32_host_files.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/win32/unique_handle.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/windows_api.h"
#include "text/text.h"

namespace tarvalis::win32 {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// NT create dispositions and options, as NtCreateFile takes them.
constexpr unsigned long kOpen = 1, kCreate = 2, kOpenIf = 3;
constexpr unsigned long kDirectoryFile = 0x1, kSequentialOnly = 0x4, kNonDirectoryFile = 0x40;
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
// Files written and not yet flushed that a folder keeps open for its next Sync; past this
// many, a file is flushed as it is finished.
constexpr std::size_t kMaxPending = 2048;
// Folders below the held one that a folder keeps open, so that copies into the same folder do
// not walk to it again; past this many the held ones are let go and walked to afresh.
constexpr std::size_t kMaxHeldFolders = 64;

std::optional<DWORD> AttributesOf(HANDLE object) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(object, &info)) return std::nullopt;
    return info.dwFileAttributes;
}

bool IsPlainFolder(HANDLE object) {
    const auto attributes = AttributesOf(object);
    return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(*attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// One name inside a held folder, never through a link at that name.
UniqueHandle Within(HANDLE folder, std::wstring_view name, DWORD access, DWORD share,
                    unsigned long disposition, unsigned long options) {
    HANDLE handle = OpenWithin(folder, name, access, share, disposition, options);
    return UniqueHandle(handle);
}

std::vector<std::wstring> NamesOf(std::u16string_view relative) {
    std::vector<std::wstring> names;
    for (std::size_t start = 0;;) {
        const std::size_t slash = relative.find(u'\\', start);
        names.push_back(Wide(relative.substr(start, slash == std::u16string_view::npos
                                                        ? std::u16string_view::npos
                                                        : slash - start)));
        if (slash == std::u16string_view::npos) return names;
        start = slash + 1;
    }
}

// Whether a held folder is the drive's root or lies below it. The same volume alone does not
// tell: under Wine several letters may share one; the folder's own name, as the system gives
// it for the handle, must then start with the root's. What cannot be told counts as on it.
bool FolderOnDrive(HANDLE folder, std::u16string_view drive) {
    if (drive.empty()) return false;
    const std::wstring rootPath =
        std::wstring(L"\\\\?\\") + static_cast<wchar_t>(drive[0]) + L":\\";
    UniqueHandle root(CreateFileW(rootPath.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION rootInfo{}, folderInfo{};
    if (!root.valid() || !GetFileInformationByHandle(root.get(), &rootInfo) ||
        !GetFileInformationByHandle(folder, &folderInfo))
        return true;
    if (rootInfo.dwVolumeSerialNumber != folderInfo.dwVolumeSerialNumber) return false;
    if (rootInfo.nFileIndexHigh == folderInfo.nFileIndexHigh &&
        rootInfo.nFileIndexLow == folderInfo.nFileIndexLow)
        return true;
    std::wstring rootName = ObjectNameOf(root.get());
    const std::wstring folderName = ObjectNameOf(folder);
    if (rootName.empty() || folderName.empty()) return true;
    if (rootName.back() != L'\\') rootName += L'\\';
    return folderName.compare(0, rootName.size(), rootName) == 0;
}

// What a held folder shares among its writers: the files finished since the last Sync, still
// open so that Sync can flush each of them once, and the files appended to.
struct Unflushed {
    std::mutex lock;
    std::vector<UniqueHandle> files;
    std::map<std::wstring, UniqueHandle> appended;
};

class HandleWriter final : public HostWriter {
  public:
    HandleWriter(UniqueHandle handle, std::shared_ptr<Unflushed> unflushed)
        : handle_(std::move(handle)), unflushed_(std::move(unflushed)) {}
    bool Write(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
            if (!WriteFile(handle_.get(), bytes.data(), size, &written, nullptr) || written == 0)
                return false;
            bytes = bytes.subspan(written);
        }
        return true;
    }
    // Kept open for the folder's next Sync, which flushes the whole batch.
    bool Finish() override {
        if (!handle_.valid()) return false;
        std::lock_guard guard(unflushed_->lock);
        if (unflushed_->files.size() < kMaxPending) {
            unflushed_->files.push_back(std::move(handle_));
            return true;
        }
        const bool flushed = FlushFileBuffers(handle_.get()) != 0;
        const bool closed = CloseHandle(handle_.release()) != 0;
        return flushed && closed;
    }

  private:
    UniqueHandle handle_;
    std::shared_ptr<Unflushed> unflushed_;
};

class HandleReader final : public HostReader {
  public:
    explicit HandleReader(UniqueHandle handle) : handle_(std::move(handle)) {}
    long long Read(std::span<std::uint8_t> buffer) override {
        DWORD read = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1 << 20));
        if (!ReadFile(handle_.get(), buffer.data(), size, &read, nullptr)) return -1;
        return read;
    }

  private:
    UniqueHandle handle_;
};

std::wstring FullPath(std::u16string_view path) {
    const std::wstring wide = Wide(path);
    DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return wide;
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    full.resize(size);
    return full;
}

// The volume a path lies on, by the nearest existing folder above it; empty when unknown.
std::wstring VolumeOf(std::wstring path) {
    while (!path.empty() && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const std::size_t slash = path.find_last_of(L'\\');
        if (slash == std::wstring::npos) return {};
        path.resize(slash);
    }
    wchar_t mount[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW((path + L"\\").c_str(), mount, MAX_PATH + 1)) return {};
    wchar_t volume[MAX_PATH + 1] = {};
    if (!GetVolumeNameForVolumeMountPointW(mount, volume, MAX_PATH + 1)) return mount;
    return volume;
}

// Everything below the folder is reached from its handle, one name at a time: no path is
// walked again, and a name that is a link or a reparse point is not entered.
class Win32HostFolder final : public HostFolder {
  public:
    explicit Win32HostFolder(UniqueHandle folder)
        : folder_(std::make_shared<UniqueHandle>(std::move(folder))),
          unflushed_(std::make_shared<Unflushed>()) {}

    bool MakeFolders(std::u16string_view relative) override {
        return FolderAt(NamesOf(relative), true) != nullptr;
    }
    std::unique_ptr<HostWriter> CreateNew(std::u16string_view relative) override {
        std::wstring name;
        auto parent = ParentOf(relative, name);
        if (!parent) return nullptr;
        UniqueHandle file =
            Within(parent->get(), name, GENERIC_WRITE, 0, kCreate, kNonDirectoryFile);
        if (!file.valid()) return nullptr;
        return std::make_unique<HandleWriter>(std::move(file), unflushed_);
    }
    std::unique_ptr<HostReader> Open(std::u16string_view relative) override {
        std::wstring name;
        auto parent = ParentOf(relative, name);
        if (!parent) return nullptr;
        UniqueHandle file = Within(parent->get(), name, GENERIC_READ, FILE_SHARE_READ, kOpen,
                                   kNonDirectoryFile | kSequentialOnly);
        // A regular file only: no link, no folder, no device or pipe.
        const auto attributes = file.valid() ? AttributesOf(file.get()) : std::nullopt;
        if (!attributes || GetFileType(file.get()) != FILE_TYPE_DISK ||
            (*attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            return nullptr;
        return std::make_unique<HandleReader>(std::move(file));
    }
    bool RemoveFile(std::u16string_view relative) override {
        std::wstring name;
        auto parent = ParentOf(relative, name);
        if (!parent) return false;
        UniqueHandle file = Within(parent->get(), name, DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                                   kOpen, kNonDirectoryFile);
        return file.valid() && FlagForDeletion(file.get());
    }
    bool AppendLine(std::u16string_view relative, std::u16string_view line) override {
        const std::wstring key = Wide(relative);
        std::lock_guard guard(unflushed_->lock);
        auto it = unflushed_->appended.find(key);
        if (it == unflushed_->appended.end()) {
            std::wstring name;
            auto parent = ParentOf(relative, name);
            if (!parent) return false;
            UniqueHandle file = Within(parent->get(), name, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ, kOpenIf, kNonDirectoryFile);
            const auto attributes = file.valid() ? AttributesOf(file.get()) : std::nullopt;
            if (!attributes || (*attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
            it = unflushed_->appended.emplace(key, std::move(file)).first;
        }
        const std::string bytes = Utf16ToUtf8(line) + "\n";
        DWORD written = 0;
        return WriteFile(it->second.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                         nullptr) &&
               written == bytes.size();
    }
    // One flush for each file written since the last Sync. One Sync at a time: a caller must
    // not return while another is still flushing the files it handed over.
    bool Sync() override {
        std::lock_guard syncing(syncLock_);
        std::vector<UniqueHandle> files;
        {
            std::lock_guard guard(unflushed_->lock);
            files.swap(unflushed_->files);
        }
        bool ok = true;
        for (UniqueHandle& file : files) {
            ok = FlushFileBuffers(file.get()) != 0 && ok;
            ok = CloseHandle(file.release()) != 0 && ok;
        }
        {
            std::lock_guard guard(unflushed_->lock);
            for (auto& [name, file] : unflushed_->appended)
                ok = FlushFileBuffers(file.get()) != 0 && ok;
        }
        // A batch that failed to reach the disk leaves every later one in doubt.
        if (!ok) failed_ = true;
        return !failed_;
    }

  private:
    // The folder that holds the last name; the last name in name.
    std::shared_ptr<const UniqueHandle> ParentOf(std::u16string_view relative, std::wstring& name) {
        std::vector<std::wstring> names = NamesOf(relative);
        name = names.back();
        names.pop_back();
        return FolderAt(names, false);
    }
    // The folder below the held one by its names, made where missing when create is set. Each
    // is entered from the one above, itself reached from the held folder name by name and
    // found a plain folder when it was entered; the nearest one held already is walked from.
    std::shared_ptr<const UniqueHandle> FolderAt(const std::vector<std::wstring>& names,
                                                 bool create) {
        std::lock_guard guard(foldersLock_);
        std::vector<std::wstring> keys;
        std::wstring key;
        for (const std::wstring& name : names) {
            key += name;
            keys.push_back(key);
            key += L'\\';
        }
        std::size_t depth = names.size();
        std::shared_ptr<const UniqueHandle> at;
        for (; depth > 0 && !at; --depth) {
            auto held = folders_.find(keys[depth - 1]);
            if (held != folders_.end()) at = held->second;
        }
        if (at) ++depth;
        if (!at) at = folder_;
        for (; depth < names.size(); ++depth) {
            auto next = std::make_shared<UniqueHandle>(
                Within(at->get(), names[depth], kFolderAccess, kShareAll, create ? kOpenIf : kOpen,
                       kDirectoryFile));
            if (!next->valid() || !IsPlainFolder(next->get())) return nullptr;
            if (folders_.size() >= kMaxHeldFolders) folders_.clear();
            folders_.emplace(keys[depth], next);
            at = std::move(next);
        }
        return at;
    }

    std::shared_ptr<const UniqueHandle> folder_;
    std::mutex foldersLock_;
    std::map<std::wstring, std::shared_ptr<const UniqueHandle>> folders_;  // by their names below
    std::shared_ptr<Unflushed> unflushed_;
    std::mutex syncLock_;
    bool failed_ = false;
};

}  // namespace

bool Win32HostFiles::IsOnDrive(std::u16string_view hostPath, std::u16string_view drive) {
    if (drive.empty()) return false;
    const std::wstring full = FullPath(hostPath);
    if (full.size() >= 2 && full[1] == L':' &&
        ToUpperChar(static_cast<char16_t>(full[0])) == ToUpperChar(drive[0]))
        return true;
    // A folder of another drive where this volume is mounted too.
    const std::wstring root{static_cast<wchar_t>(drive[0]), L':'};
    const std::wstring target = VolumeOf(full);
    return !target.empty() && target == VolumeOf(root);
}

std::u16string Win32HostFiles::Join(std::u16string_view folder, std::u16string_view relative) {
    std::u16string path(folder);
    if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
    path += relative;
    return path;
}

std::vector<std::u16string> Win32HostFiles::ListFolders(std::u16string_view hostPath) {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((Wide(hostPath) + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring_view name = data.cFileName;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && name != L"." &&
            name != L"..")
            names.push_back(Utf16(name));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

std::unique_ptr<HostFolder> Win32HostFiles::OpenFolder(std::u16string_view hostPath,
                                                       std::u16string_view drive, bool create) {
    if (!drive.empty() && IsOnDrive(hostPath, drive)) return nullptr;
    const std::wstring full = FullPath(hostPath);
    // The part of the path that exists is followed once, here, as the system resolves it; from
    // then on only handles count. Nothing is made until the folder to hold it is known to be
    // off the drive.
    std::wstring existing = full;
    std::vector<std::wstring> missing;
    while (GetFileAttributesW(existing.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const std::size_t slash = existing.find_last_of(L'\\');
        if (!create || slash == std::wstring::npos || slash < 2) return nullptr;
        missing.insert(missing.begin(), existing.substr(slash + 1));
        existing.resize(slash);
    }
    if (existing.size() == 2 && existing[1] == L':') existing += L'\\';
    // The folder itself is taken as it stands: a junction or link in its place is refused.
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (missing.empty() ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    UniqueHandle folder(CreateFileW(existing.c_str(), kFolderAccess, kShareAll, nullptr,
                                    OPEN_EXISTING, flags, nullptr));
    if (!folder.valid() || !IsPlainFolder(folder.get()) || FolderOnDrive(folder.get(), drive))
        return nullptr;
    for (const std::wstring& name : missing) {
        if (name.empty()) continue;  // a trailing separator
        folder = Within(folder.get(), name, kFolderAccess, kShareAll, kOpenIf, kDirectoryFile);
        if (!folder.valid() || !IsPlainFolder(folder.get())) return nullptr;
    }
    if (!missing.empty() && FolderOnDrive(folder.get(), drive)) return nullptr;
    return std::make_unique<Win32HostFolder>(std::move(folder));
}

}  // namespace tarvalis::win32

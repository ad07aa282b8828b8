#include "platform/win32/win32_host_files.h"

#include <algorithm>

#include "platform/win32/wide.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/windows_api.h"
#include "text/text.h"

namespace tarvalis::win32 {

namespace {

class HandleWriter final : public HostWriter {
  public:
    explicit HandleWriter(HANDLE handle) : handle_(handle) {}
    ~HandleWriter() override {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    bool Write(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
            if (!WriteFile(handle_, bytes.data(), size, &written, nullptr) || written == 0)
                return false;
            bytes = bytes.subspan(written);
        }
        return true;
    }
    bool Finish() override {
        const bool flushed = FlushFileBuffers(handle_) != 0;
        const bool closed = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return flushed && closed;
    }

  private:
    HANDLE handle_;
};

class HandleReader final : public HostReader {
  public:
    explicit HandleReader(HANDLE handle) : handle_(handle) {}
    ~HandleReader() override { CloseHandle(handle_); }
    long long Read(std::span<std::uint8_t> buffer) override {
        DWORD read = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1 << 20));
        if (!ReadFile(handle_, buffer.data(), size, &read, nullptr)) return -1;
        return read;
    }

  private:
    HANDLE handle_;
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

bool MakeAll(const std::wstring& full) {
    for (std::size_t slash = full.find(L'\\', 3);; slash = full.find(L'\\', slash + 1)) {
        const std::wstring part = full.substr(0, slash);
        if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
        if (slash == std::wstring::npos) break;
    }
    const DWORD attributes = GetFileAttributesW(full.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A name below the folder that climbs out of it, or a folder on the way that is a reparse
// point, makes the path fail.
class Win32HostFolder final : public HostFolder {
  public:
    explicit Win32HostFolder(std::wstring base) : base_(std::move(base)) {}

    bool MakeFolders(std::u16string_view relative) override {
        if (!Plain(relative, true)) return false;
        return MakeAll(base_ + L"\\" + Wide(relative));
    }
    std::unique_ptr<HostWriter> CreateNew(std::u16string_view relative) override {
        if (!Plain(relative, false)) return nullptr;
        HANDLE handle = CreateFileW(Path(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return nullptr;
        return std::make_unique<HandleWriter>(handle);
    }
    std::unique_ptr<HostReader> Open(std::u16string_view relative) override {
        if (!Plain(relative, false)) return nullptr;
        HANDLE handle = CreateFileW(
            Path(relative).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
            FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return nullptr;
        BY_HANDLE_FILE_INFORMATION info{};
        // A regular file only: no link, no folder, no device or pipe.
        if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
            CloseHandle(handle);
            return nullptr;
        }
        return std::make_unique<HandleReader>(handle);
    }
    bool RemoveFile(std::u16string_view relative) override {
        return Plain(relative, false) && DeleteFileW(Path(relative).c_str()) != 0;
    }
    bool AppendLine(std::u16string_view relative, std::u16string_view line) override {
        if (!Plain(relative, false)) return false;
        HANDLE handle =
            CreateFileW(Path(relative).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        HandleWriter writer(handle);
        const std::string bytes = Utf16ToUtf8(line) + "\n";
        return writer.Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}) &&
               writer.Finish();
    }
    // Each file and line was flushed as it was finished.
    bool Sync() override { return true; }

  private:
    std::wstring Path(std::u16string_view relative) const { return base_ + L"\\" + Wide(relative); }
    bool Plain(std::u16string_view relative, bool all) const {
        std::wstring path = base_;
        std::size_t start = 0;
        for (;;) {
            const std::size_t slash = relative.find(u'\\', start);
            const std::u16string_view name = relative.substr(
                start,
                slash == std::u16string_view::npos ? std::u16string_view::npos : slash - start);
            if (name.empty() || name == u"." || name == u".." ||
                name.find_first_of(u"/:") != std::u16string_view::npos)
                return false;
            if (slash == std::u16string_view::npos && !all) return true;
            path += L"\\" + Wide(name);
            const DWORD attributes = GetFileAttributesW(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES &&
                (!(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
                 (attributes & FILE_ATTRIBUTE_REPARSE_POINT)))
                return false;
            if (slash == std::u16string_view::npos) return true;
            start = slash + 1;
        }
    }

    std::wstring base_;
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
    const std::wstring full = FullPath(hostPath);
    if (!drive.empty() && IsOnDrive(hostPath, drive)) return nullptr;
    if (create && !MakeAll(full)) return nullptr;
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return nullptr;
    return std::make_unique<Win32HostFolder>(full);
}

}  // namespace tarvalis::win32

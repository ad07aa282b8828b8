#include "platform/win32/win32_file_system.h"

#include "platform/win32/windows_api.h"

#include <string>

#include "platform/win32/wide.h"

namespace tarvalis::win32 {

namespace {

// Below this length the classic path rules apply; a folder path leaves room for "\*.*" and a
// name of 8.3 size, as CreateDirectory requires.
constexpr std::size_t kClassicPathLimit = MAX_PATH - 12;

bool IsFullDrivePath(std::u16string_view path) {
    return path.size() >= 3 &&
           ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
           path[1] == u':' && path[2] == u'\\';
}

class Win32Listing final : public DirListing {
  public:
    Win32Listing(HANDLE find, const WIN32_FIND_DATAW& first, bool wantSize)
        : find_(find), data_(first), wantSize_(wantSize), done_(find == INVALID_HANDLE_VALUE) {}
    ~Win32Listing() override {
        if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
    }
    Win32Listing(const Win32Listing&) = delete;
    Win32Listing& operator=(const Win32Listing&) = delete;

    bool Next(DirEntry& entry) override {
        if (done_) return false;
        if (!pending_) {
            if (!FindNextFileW(find_, &data_)) {
                done_ = true;
                return false;
            }
        }
        pending_ = false;
        entry.name = Utf16(data_.cFileName);
        entry.isFolder = (data_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.isLink = (data_.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entry.size =
            wantSize_ ? (static_cast<std::uint64_t>(data_.nFileSizeHigh) << 32) | data_.nFileSizeLow
                      : 0;
        return true;
    }

  private:
    HANDLE find_;
    WIN32_FIND_DATAW data_;
    bool wantSize_;
    bool pending_ = true;  // the entry FindFirstFile returned is not handed out yet
    bool done_;
};

// Where a handle really leads, as "\\?\X:\..."; empty when that cannot be told.
std::wstring FinalPath(const std::wstring& path) {
    using FinalPathFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
    // Looked up at run time: Windows XP has no such call (and no host links either).
    static const auto finalPath = reinterpret_cast<FinalPathFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
    if (finalPath == nullptr) return {};
    HANDLE handle = CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    std::wstring result(MAX_PATH, L'\0');
    DWORD length = finalPath(handle, result.data(), static_cast<DWORD>(result.size()), 0);
    if (length >= result.size()) {
        result.resize(length + 1);
        length = finalPath(handle, result.data(), static_cast<DWORD>(result.size()), 0);
    }
    CloseHandle(handle);
    if (length == 0 || length >= result.size()) return {};
    result.resize(length);
    CharUpperBuffW(result.data(), length);
    return result;
}

// Under Wine a host's symbolic link to a file shows as the plain file, and every call on it
// acts on the file it points to, deletion included; on Windows such a link is a reparse point
// opened as itself. Either way the path must lead to its own folder and its own name.
bool LeadsElsewhere(std::u16string_view path) {
    const std::size_t slash = path.find_last_of(u'\\');
    if (slash == std::u16string_view::npos || slash + 1 >= path.size()) return false;
    const std::u16string_view name = path.substr(slash + 1);
    std::u16string parent(path.substr(0, slash));
    if (parent.size() == 2 && parent[1] == u':') parent += u'\\';
    const std::wstring target = FinalPath(Win32Path(path));
    const std::wstring folder = FinalPath(Win32Path(parent));
    if (target.empty() || folder.empty()) return false;  // the call itself will tell
    std::wstring expected = folder;
    if (expected.back() != L'\\') expected += L'\\';
    std::wstring upperName = Wide(name);
    CharUpperBuffW(upperName.data(), static_cast<DWORD>(upperName.size()));
    expected += upperName;
    return target != expected;
}

HANDLE FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& data) {
    // The basic info level skips the 8.3 names and the large fetch reads the folder in big
    // chunks; systems before Windows 7 know neither and reject the call.
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
        find = FindFirstFileW(pattern.c_str(), &data);
    }
    return find;
}

}  // namespace

std::wstring Win32Path(std::u16string_view path) {
    if (path.size() >= kClassicPathLimit && IsFullDrivePath(path)) {
        return L"\\\\?\\" + Wide(path);
    }
    return Wide(path);
}

std::unique_ptr<DirListing> Win32FileSystem::OpenListing(std::u16string_view folderPath,
                                                         bool wantSize) {
    if (folderPath.empty()) return nullptr;
    // A link is never entered: listing it would list wherever it points. (A drive's root may
    // itself be mapped through a link, and is always listed.)
    const bool root = folderPath.size() <= 3;
    if (!root) {
        const DWORD own = GetFileAttributesW(Win32Path(folderPath).c_str());
        if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            return nullptr;
        }
    }
    std::u16string pattern(folderPath);
    if (pattern.back() != u'\\') pattern += u'\\';
    pattern += u"*.*";
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirst(Win32Path(pattern), data);
    if (find == INVALID_HANDLE_VALUE) {
        // A drive's empty root has not even "." to give: an open listing with no entries.
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(Win32Path(folderPath).c_str());
        if (error != ERROR_FILE_NOT_FOUND || attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return nullptr;
        }
    }
    return std::make_unique<Win32Listing>(find, data, wantSize);
}

std::optional<std::uint32_t> Win32FileSystem::GetAttributes(std::u16string_view path) {
    const DWORD attributes = GetFileAttributesW(Win32Path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return attributes;
}

bool Win32FileSystem::SetAttributes(std::u16string_view path, std::uint32_t attributes) {
    if (LeadsElsewhere(path)) return false;
    return SetFileAttributesW(Win32Path(path).c_str(), attributes) != 0;
}

bool Win32FileSystem::DeleteFile(std::u16string_view path) {
    // Such a link cannot be deleted as itself here; refusing keeps its target safe.
    if (LeadsElsewhere(path)) return false;
    return DeleteFileW(Win32Path(path).c_str()) != 0;
}

bool Win32FileSystem::RemoveFolder(std::u16string_view path) {
    return RemoveDirectoryW(Win32Path(path).c_str()) != 0;
}

long long Win32FileSystem::ReadAt(std::u16string_view path, std::uint64_t offset,
                                  std::span<std::uint8_t> buffer) {
    // Others may read meanwhile, nobody may write; a link is opened as itself, not followed.
    if (LeadsElsewhere(path)) return -1;
    HANDLE file =
        CreateFileW(Win32Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    long long total = 0;
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) {
        CloseHandle(file);
        return -1;
    }
    while (static_cast<std::size_t>(total) < buffer.size()) {
        const std::size_t left = buffer.size() - static_cast<std::size_t>(total);
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD read = 0;
        if (!ReadFile(file, buffer.data() + total, chunk, &read, nullptr)) {
            CloseHandle(file);
            return -1;
        }
        if (read == 0) break;  // end of file
        total += read;
    }
    CloseHandle(file);
    return total;
}

}  // namespace tarvalis::win32

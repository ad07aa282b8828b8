#include "platform/win32/win32_file_system.h"

#include "platform/win32/windows_api.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/error_text.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_system.h"

namespace tarvalis::win32 {

namespace {

// What a path given to this layer names: a drive's root and the names below it, each exactly
// as listed.
struct DrivePath {
    std::wstring root;      // "X:\"
    std::wstring relative;  // "a\b"; empty for the root itself
};

bool IsLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Nothing but "X:\" and names that are names: no empty, "." or ".." step, no "/" or ":" (Win32
// would read them as separators or a stream). One trailing separator is allowed; "X:" alone
// is the root.
std::optional<DrivePath> ParseDrivePath(std::u16string_view path) {
    if (path.size() < 2 || !IsLetter(path[0]) || path[1] != u':') return std::nullopt;
    if (path.size() == 2) return DrivePath{Wide(path) + L"\\", {}};
    if (path[2] != u'\\') return std::nullopt;
    std::u16string_view rest = path.substr(3);
    if (!rest.empty() && rest.back() == u'\\') rest.remove_suffix(1);
    if (!rest.empty()) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = rest.find(u'\\', start);
            const std::u16string_view name =
                rest.substr(start, end == std::u16string_view::npos ? end : end - start);
            if (name.empty() || name == u"." || name == u".." ||
                name.find_first_of(u"/:") != std::u16string_view::npos) {
                return std::nullopt;
            }
            if (end == std::u16string_view::npos) break;
            start = end + 1;
        }
    }
    return DrivePath{Wide(path.substr(0, 3)), Wide(rest)};
}

// The \\?\ form acts on exactly the names given: no trailing dot or space is dropped and no
// name is shortened, at any length.
std::wstring Literal(const DrivePath& path) {
    return L"\\\\?\\" + path.root + path.relative;
}

std::wstring Upper(std::wstring text) {
    if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// Looked up at run time: Windows XP has none of kernel32's calls on file handles.
struct HandleCalls {
    struct IoStatus {
        union {
            LONG status;
            PVOID pointer;
        };
        ULONG_PTR information;
    };
    using QueryObjectFn = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
    using NtSetInfoFn = LONG(NTAPI*)(HANDLE, IoStatus*, PVOID, ULONG, int);
    using NtCreateFn = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, PVOID, IoStatus*, PLARGE_INTEGER, ULONG,
                                    ULONG, ULONG, ULONG, PVOID, ULONG);
    using NtQueryDirectoryFn = LONG(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, IoStatus*, PVOID, ULONG,
                                            int, BOOLEAN, PVOID, BOOLEAN);
    using StatusToErrorFn = ULONG(NTAPI*)(LONG);
    using GetInfoFn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
    using SetInfoFn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
    QueryObjectFn queryObject = nullptr;
    NtSetInfoFn ntSetInfo = nullptr;  // what SetFileInformationByHandle wraps, there since NT 4
    NtCreateFn ntCreate = nullptr;    // the one call that opens a name relative to a handle
    NtQueryDirectoryFn ntQueryDirectory = nullptr;
    StatusToErrorFn statusToError = nullptr;
    GetInfoFn getInfo = nullptr;
    SetInfoFn setInfo = nullptr;
    // Listing and changing through kernel32's calls on handles (Vista and later); before that,
    // through ntdll's that they wrap. Either way through the handle that was checked.
    bool throughHandles = false;

    HandleCalls() {
        // ntdll and kernel32 are in every process: no search takes place.
        if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
            queryObject = reinterpret_cast<QueryObjectFn>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryObject")));
            ntSetInfo = reinterpret_cast<NtSetInfoFn>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSetInformationFile")));
            ntCreate = reinterpret_cast<NtCreateFn>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
            ntQueryDirectory = reinterpret_cast<NtQueryDirectoryFn>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryDirectoryFile")));
            statusToError = reinterpret_cast<StatusToErrorFn>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
        }
        if (HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll")) {
            getInfo = reinterpret_cast<GetInfoFn>(
                reinterpret_cast<void*>(GetProcAddress(kernel32, "GetFileInformationByHandleEx")));
            setInfo = reinterpret_cast<SetInfoFn>(
                reinterpret_cast<void*>(GetProcAddress(kernel32, "SetFileInformationByHandle")));
        }
        const OsVersion version = Win32System().GetOsVersion();
        throughHandles =
            getInfo != nullptr && setInfo != nullptr && version.available && version.major >= 6;
    }
};

const HandleCalls& Calls() {
    static const HandleCalls calls;
    return calls;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Where a handle really leads, in the system's own terms and in capitals; empty when that
// cannot be told. The object's name, not GetFinalPathNameByHandle: Wine's gives up on a path
// longer than MAX_PATH, and XP has none.
std::wstring FinalPath(HANDLE handle) {
    constexpr int kObjectNameInformation = 1;
    struct Name {
        USHORT length;
        USHORT maximumLength;
        PWSTR buffer;
    };
    if (Calls().queryObject == nullptr) return {};
    std::vector<unsigned char> buffer(sizeof(Name) + (MAX_PATH + 1) * sizeof(wchar_t));
    for (int attempt = 0; attempt < 3; ++attempt) {
        ULONG needed = 0;
        const LONG status = Calls().queryObject(handle, kObjectNameInformation, buffer.data(),
                                                static_cast<ULONG>(buffer.size()), &needed);
        if (status >= 0) {
            Name name;
            std::memcpy(&name, buffer.data(), sizeof(name));
            if (name.buffer == nullptr || name.length == 0) return {};
            return Upper(std::wstring(name.buffer, name.length / sizeof(wchar_t)));
        }
        // Too small: the call says how much it needs (a UNICODE_STRING holds 64 KiB at most).
        if (needed <= buffer.size() || needed > sizeof(Name) + 0x10000) return {};
        buffer.resize(needed);
    }
    return {};
}

UniqueHandle OpenAsItself(const std::wstring& literal, DWORD access, DWORD share) {
    return UniqueHandle(CreateFileW(literal.c_str(), access, share, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr));
}

bool EndsInDotOrSpace(std::wstring_view name) {
    return !name.empty() && (name.back() == L'.' || name.back() == L' ');
}

std::wstring_view CutBack(std::wstring_view name) {
    while (EndsInDotOrSpace(name)) name.remove_suffix(1);
    return name;
}

// The names split at their separators.
std::vector<std::wstring_view> NamesOf(std::wstring_view relative) {
    std::vector<std::wstring_view> names;
    for (std::size_t start = 0; start <= relative.size();) {
        const std::size_t end = std::min(relative.find(L'\\', start), relative.size());
        names.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

bool SameObject(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

// Wine names an object by its DOS form, which drops a name's trailing dots and spaces, so
// "FOUND." reports as "FOUND". That report is taken only when no name on the way is an
// alias: a name cut back so must not lead to the very object that the name itself leads to
// (a link "FOUND." to "FOUND"). Each such name costs two opens; other names none.
bool MatchesCutBack(const std::wstring& actual, const std::wstring& rootName,
                    const DrivePath& path) {
    std::wstring cut = rootName;
    std::wstring literal = L"\\\\?\\" + path.root;
    bool anyCut = false;
    for (const std::wstring_view name : NamesOf(path.relative)) {
        const std::wstring_view shorter = CutBack(name);
        if (shorter.size() != name.size()) {
            if (shorter.empty()) return false;  // a name of dots alone has no DOS form
            anyCut = true;
            UniqueHandle itself =
                OpenAsItself(literal + std::wstring(name), FILE_READ_ATTRIBUTES, kShareAll);
            UniqueHandle other =
                OpenAsItself(literal + std::wstring(shorter), FILE_READ_ATTRIBUTES, kShareAll);
            if (!itself.valid() || (other.valid() && SameObject(itself.get(), other.get()))) {
                return false;
            }
        }
        if (cut.back() != L'\\') cut += L'\\';
        cut += Upper(std::wstring(shorter));
        literal.append(name).push_back(L'\\');
    }
    return anyCut && actual == cut;
}

std::wstring RootName(const std::wstring& root) {
    UniqueHandle handle(CreateFileW((L"\\\\?\\" + root).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle.valid() ? FinalPath(handle.get()) : std::wstring();
}

bool IsNamedUnder(const std::wstring& actual, const std::wstring& rootName, const DrivePath& path) {
    if (rootName.empty()) return false;
    std::wstring expected = rootName;
    if (expected.back() != L'\\') expected += L'\\';
    expected += Upper(path.relative);
    return actual == expected || MatchesCutBack(actual, rootName, path);
}

// Under Wine a host's symbolic link to a file shows as the plain file, and every call on it
// acts on the file it points to, deletion included; a link anywhere on the way (one that
// replaced a folder while a clean ran, too) leads elsewhere just the same. So the object an
// operation holds must be the one its path names: the drive's root, then exactly the listed
// names. What cannot be told counts as elsewhere.
bool IsWhereNamed(HANDLE object, const DrivePath& path) {
    if (path.relative.empty()) return true;  // a root may be mapped through a link
    const std::wstring actual = FinalPath(object);
    if (actual.empty()) return false;
    // The root's name of the last check on that drive saves an open and a query for each
    // entry; a mismatch asks the root again, since another stick may have its letter now.
    static std::mutex lock;
    static std::wstring known[26];
    const std::size_t letter = static_cast<std::size_t>((path.root[0] | 0x20) - L'a');
    std::wstring rootName;
    {
        std::lock_guard<std::mutex> guard(lock);
        rootName = known[letter];
    }
    if (IsNamedUnder(actual, rootName, path)) return true;
    const std::wstring fresh = RootName(path.root);
    {
        std::lock_guard<std::mutex> guard(lock);
        known[letter] = fresh;
    }
    return fresh != rootName && IsNamedUnder(actual, fresh, path);
}

// The object itself (a link as the link), opened once and checked; invalid when it cannot be
// opened or is not where its path says.
UniqueHandle OpenChecked(const DrivePath& path, DWORD access, DWORD share) {
    UniqueHandle object = OpenAsItself(Literal(path), access, share);
    if (!object.valid() || IsWhereNamed(object.get(), path)) return object;
    return UniqueHandle();
}

std::optional<DWORD> AttributesOf(HANDLE object) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(object, &info)) return std::nullopt;
    return info.dwFileAttributes;
}

// Changes the held object itself. On XP, whose kernel32 has no such call, through ntdll's
// (the same information classes, the same layouts): a path-based call after the check would
// leave a moment for the path to be made to lead elsewhere.
bool ChangeThrough(HANDLE object, FILE_INFO_BY_HANDLE_CLASS what, int ntClass, void* info,
                   ULONG size) {
    if (Calls().throughHandles) return Calls().setInfo(object, what, info, size) != 0;
    if (Calls().ntSetInfo == nullptr) return false;
    HandleCalls::IoStatus status{};
    return Calls().ntSetInfo(object, &status, info, size, ntClass) >= 0;
}

// Why the last change of this thread failed; 0 after a success.
thread_local DWORD lastError = 0;
// Not a system code: the system took the change, yet the object is as it was (a folder mapped
// read-only under Wine takes the delete mark and then keeps the file when the handle closes).
constexpr DWORD kChangeNotTaken = 0xFFFFFFFF;

bool Noted(bool done, DWORD error) {
    lastError = done ? 0 : error;
    return done;
}

// Marks the held object for deletion; it goes when the last handle closes.
bool DeleteThrough(HANDLE object) {
    constexpr int kFileDispositionInformation = 13;
    FILE_DISPOSITION_INFO disposition{TRUE};  // its one member's name is a Win32 macro
    return ChangeThrough(object, FileDispositionInfo, kFileDispositionInformation, &disposition,
                         sizeof(disposition));
}

// Whether a folder still lists exactly this name. FindFirstFile reads wildcards in any name,
// so each entry it gives is compared with the name itself.
bool StillListed(const DrivePath& path) {
    const std::size_t cut = path.relative.rfind(L'\\');
    const std::wstring name =
        cut == std::wstring::npos ? path.relative : path.relative.substr(cut + 1);
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(Literal(path).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool listed = false;
    do {
        listed = name == data.cFileName;
    } while (!listed && FindNextFileW(find, &data));
    FindClose(find);
    return listed;
}

// After the handle that carried the delete mark is closed, whether the name is really gone.
// A name that opens is there still. One that will not open for being delete-pending (access
// denied) is still there too while it is listed: another program holds it open, may yet take
// the mark back, and the stick may be pulled out first; so it is not done. Any other failure
// to open tells nothing, and nothing is claimed.
bool ConfirmedGone(const DrivePath& path) {
    UniqueHandle again = OpenAsItself(Literal(path), FILE_READ_ATTRIBUTES, kShareAll);
    if (again.valid()) return false;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    if (error == ERROR_ACCESS_DENIED || error == ERROR_DELETE_PENDING) return !StillListed(path);
    return false;
}

// Deletes the held, checked object and counts it done only once it is gone.
bool DeleteHeld(UniqueHandle object, const DrivePath& path) {
    if (!DeleteThrough(object.get())) return Noted(false, GetLastError());
    CloseHandle(object.release());
    return Noted(ConfirmedGone(path), kChangeNotTaken);
}

// Names that Win32 cannot hold in a path: a host folder under Wine or a damaged volume can
// list them, and joined to their folder they would name something else ("x\..\Docs" names
// Docs). No path can reach them, so they are left out of the listing.
bool IsNameless(std::wstring_view name) {
    return name.empty() || name.find_first_of(L"\\/:") != std::wstring_view::npos;
}

// Reads up to buffer.size() bytes at offset from an open file; -1 when it cannot be read.
long long ReadFrom(HANDLE file, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) return -1;
    long long total = 0;
    while (static_cast<std::size_t>(total) < buffer.size()) {
        const std::size_t left = buffer.size() - static_cast<std::size_t>(total);
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD read = 0;
        if (!ReadFile(file, buffer.data() + total, chunk, &read, nullptr)) return -1;
        if (read == 0) break;  // end of file
        total += read;
    }
    return total;
}

// Sets the attribute bits of the held object and reads them back.
bool ApplyAttributes(HANDLE object, std::uint32_t attributes) {
    constexpr int kFileBasicInformation = 4;
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    // 0 would mean "leave the attributes"; SetFileAttributes takes it as normal.
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    if (!ChangeThrough(object, FileBasicInfo, kFileBasicInformation, &basic, sizeof(basic)))
        return Noted(false, GetLastError());
    // Read back: a write-protected volume may take the call and keep the old bits. The archive
    // bit is left out, since the file system may set it of its own accord.
    constexpr DWORD kChecked =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const auto now = AttributesOf(object);
    return Noted(now && (*now & kChecked) == (basic.FileAttributes & kChecked), kChangeNotTaken);
}

// NT create options and statuses of the opens relative to a held folder.
constexpr ULONG kFileOpen = 1;
constexpr ULONG kDirectoryFile = 0x1, kNonDirectoryFile = 0x40, kForBackup = 0x4000;
constexpr LONG kNoMoreFiles = static_cast<LONG>(0x80000006);
constexpr LONG kNoSuchFile = static_cast<LONG>(0xC000000F);

DWORD ErrorOf(LONG status) {
    return Calls().statusToError ? Calls().statusToError(status) : ERROR_GEN_FAILURE;
}

// ntdll's UNICODE_STRING and OBJECT_ATTRIBUTES, for the calls loaded at run time.
struct CountedString {
    USHORT length;
    USHORT maximumLength;
    PCWSTR buffer;
};
struct ObjectAttributes {
    ULONG length;
    HANDLE rootDirectory;
    CountedString* objectName;
    ULONG attributes;
    PVOID securityDescriptor;
    PVOID securityQualityOfService;
};

// The folder a listing holds, opened anew from its own handle: a second reader whose position
// in the folder is its own.
UniqueHandle Reopen(HANDLE folder, DWORD access) {
    if (Calls().ntCreate == nullptr) return UniqueHandle();
    CountedString empty{0, 0, L""};
    ObjectAttributes attributes{sizeof(ObjectAttributes), folder, &empty, 0, nullptr, nullptr};
    HandleCalls::IoStatus io{};
    HANDLE handle = INVALID_HANDLE_VALUE;
    constexpr ULONG kSynchronousIo = 0x20;
    const LONG result =
        Calls().ntCreate(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, kShareAll,
                         kFileOpen, kDirectoryFile | kForBackup | kSynchronousIo, nullptr, 0);
    return UniqueHandle(result >= 0 ? handle : INVALID_HANDLE_VALUE);
}

// A listing that holds its folder's checked handle and reaches each of its own entries from
// it: one open relative to that folder, never a path walked again from the drive's root, and
// never through a link at the entry's name.
class HeldListing : public DirListing {
  public:
    // folderName: the held folder's own name as the system gives it, when already known.
    HeldListing(FileSystem& files, std::u16string_view folderPath, UniqueHandle folder,
                std::wstring folderName)
        : DirListing(files, folderPath),
          folder_(std::move(folder)),
          folderName_(std::move(folderName)),
          named_(!folderName_.empty()) {}

    std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view name,
                                                 bool (*sizeWanted)(std::u16string_view)) override;

    std::optional<std::uint32_t> GetAttributes(std::u16string_view name) override {
        UniqueHandle object = OpenEntry(name, FILE_READ_ATTRIBUTES, kShareAll, 0);
        if (!object.valid()) return std::nullopt;
        return AttributesOf(object.get());
    }

    bool SetAttributes(std::u16string_view name, std::uint32_t attributes) override {
        UniqueHandle object =
            OpenEntry(name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, 0);
        if (!object.valid()) return Noted(false, ErrorOf(status_));
        return ApplyAttributes(object.get(), attributes);
    }

    bool DeleteFile(std::u16string_view name) override { return Delete(name, false); }
    bool RemoveFolder(std::u16string_view name) override { return Delete(name, true); }

    long long ReadAt(std::u16string_view name, std::uint64_t offset,
                     std::span<std::uint8_t> buffer) override {
        // Others may read meanwhile, nobody may write.
        UniqueHandle file = OpenEntry(name, GENERIC_READ, FILE_SHARE_READ, kNonDirectoryFile);
        if (!file.valid()) return -1;
        return ReadFrom(file.get(), offset, buffer);
    }

  protected:
    HANDLE folder() const { return folder_.get(); }

  private:
    const std::wstring& FolderName() {
        if (!named_) {
            folderName_ = FinalPath(folder_.get());
            named_ = true;
        }
        return folderName_;
    }

    // The entry itself, opened relative to the held folder and checked to be that folder's
    // entry of exactly this name (under Wine a host's link at the name would lead elsewhere);
    // invalid otherwise, status_ saying why. *entryName: the system's name of the entry.
    UniqueHandle OpenEntry(std::u16string_view name, DWORD access, DWORD share, ULONG options,
                           std::wstring* entryName = nullptr) {
        status_ = 0;
        if (!IsEntryName(name)) return UniqueHandle();
        const std::wstring wide = Wide(name);
        long status = 0;
        UniqueHandle entry(OpenWithin(folder_.get(), wide, access, share, kFileOpen,
                                      options | kForBackup, &status));
        status_ = status;
        if (!entry.valid()) return entry;
        std::wstring actual = FinalPath(entry.get());
        if (!IsEntryOfFolder(actual, wide, entry.get())) {
            status_ = 0;
            return UniqueHandle();
        }
        if (entryName) *entryName = std::move(actual);
        return entry;
    }

    bool IsEntryOfFolder(const std::wstring& actual, const std::wstring& name, HANDLE entry) {
        const std::wstring& folder = FolderName();
        if (actual.empty() || folder.empty()) return false;
        std::wstring expected = folder;
        if (expected.back() != L'\\') expected += L'\\';
        const std::size_t prefix = expected.size();
        expected += Upper(name);
        if (actual == expected) return true;
        // Wine's DOS form drops trailing dots and spaces (see MatchesCutBack): taken only when
        // the shorter name is not another way to the very same object.
        const std::wstring_view shorter = CutBack(name);
        if (shorter.size() == name.size() || shorter.empty()) return false;
        expected.resize(prefix);
        expected += Upper(std::wstring(shorter));
        if (actual != expected) return false;
        UniqueHandle other(OpenWithin(folder_.get(), shorter, FILE_READ_ATTRIBUTES, kShareAll,
                                      kFileOpen, kForBackup));
        return !other.valid() || !SameObject(entry, other.get());
    }

    bool Delete(std::u16string_view name, bool wantFolder) {
        UniqueHandle object = OpenEntry(name, DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                                        wantFolder ? kDirectoryFile : kNonDirectoryFile);
        if (!object.valid()) return Noted(false, ErrorOf(status_));
        const auto own = AttributesOf(object.get());
        if (!own || ((*own & FILE_ATTRIBUTE_DIRECTORY) != 0) != wantFolder) return Noted(false, 0);
        if (!DeleteThrough(object.get())) return Noted(false, GetLastError());
        CloseHandle(object.release());
        return Noted(Gone(Wide(name)), kChangeNotTaken);
    }

    // As ConfirmedGone, within the held folder.
    bool Gone(const std::wstring& name) {
        long status = 0;
        UniqueHandle again(OpenWithin(folder_.get(), name, FILE_READ_ATTRIBUTES, kShareAll,
                                      kFileOpen, kForBackup, &status));
        if (again.valid()) return false;
        const DWORD error = ErrorOf(status);
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
        if (error != ERROR_ACCESS_DENIED && error != ERROR_DELETE_PENDING) return false;
        const auto listed = ListsName(folder_.get(), name);
        return listed && !*listed;
    }

    UniqueHandle folder_;
    std::wstring folderName_;
    bool named_;
    LONG status_ = 0;  // of the last open of an entry
};

// Reads the folder that the held, checked handle is: whatever happens to its path meanwhile,
// the entries are that folder's.
class HandleListing final : public HeldListing {
  public:
    HandleListing(FileSystem& files, std::u16string_view folderPath, UniqueHandle folder,
                  std::wstring folderName, bool wantSize)
        : HeldListing(files, folderPath, std::move(folder), std::move(folderName)),
          wantSize_(wantSize),
          buffer_(64 * 1024) {}

    bool Next(DirEntry& entry) override {
        for (;;) {
            if (offset_ == kNone && !Fill()) return false;
            const auto* info =
                reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer_.data() + offset_);
            offset_ = info->NextEntryOffset == 0 ? kNone : offset_ + info->NextEntryOffset;
            const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (IsNameless(name)) continue;
            entry.name = Utf16(name);
            entry.isFolder = (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            entry.isLink = (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            entry.size = wantSize_ ? static_cast<std::uint64_t>(info->EndOfFile.QuadPart) : 0;
            return true;
        }
    }

  private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    bool Fill() {
        if (done_) return false;
        const auto level = started_ ? FileIdBothDirectoryInfo : FileIdBothDirectoryRestartInfo;
        const bool restart = !started_;
        started_ = true;
        if (Calls().throughHandles) {
            if (!Calls().getInfo(folder(), level, buffer_.data(),
                                 static_cast<DWORD>(buffer_.size()))) {
                done_ = true;  // ERROR_NO_MORE_FILES at the end, or the folder went
                return false;
            }
        } else {
            // Before Vista, ntdll's call that kernel32's wraps there: the same layout.
            constexpr int kFileIdBothDirectoryInformation = 37;
            HandleCalls::IoStatus io{};
            if (Calls().ntQueryDirectory == nullptr ||
                Calls().ntQueryDirectory(folder(), nullptr, nullptr, nullptr, &io, buffer_.data(),
                                         static_cast<ULONG>(buffer_.size()),
                                         kFileIdBothDirectoryInformation, FALSE, nullptr,
                                         restart ? TRUE : FALSE) < 0) {
                done_ = true;  // no more files (a warning, negative too), or a failure
                return false;
            }
        }
        offset_ = 0;
        return true;
    }

    bool wantSize_;
    std::vector<unsigned char> buffer_;
    std::size_t offset_ = kNone;
    bool started_ = false;
    bool done_ = false;
};

std::unique_ptr<DirListing> HeldListing::OpenSizedListing(std::u16string_view name,
                                                          bool (*sizeWanted)(std::u16string_view)) {
    (void)sizeWanted;  // the folder read gives every size at no cost
    std::wstring subName;
    UniqueHandle sub = OpenEntry(name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                 kShareAll, kDirectoryFile, &subName);
    if (!sub.valid()) return nullptr;
    // A link is never entered.
    const auto own = AttributesOf(sub.get());
    if (!own || (*own & FILE_ATTRIBUTE_DIRECTORY) == 0 || (*own & FILE_ATTRIBUTE_REPARSE_POINT))
        return nullptr;
    std::u16string path = PathOf(name);
    path += u'\\';
    return std::make_unique<HandleListing>(files(), path, std::move(sub), std::move(subName), true);
}

}  // namespace

std::optional<bool> ListsName(void* folder, std::wstring_view name) {
    struct NameRecord {
        ULONG nextEntryOffset;
        ULONG fileIndex;
        ULONG fileNameLength;
    };
    constexpr int kFileNamesInformation = 12;
    if (Calls().ntQueryDirectory == nullptr || name.empty() || name.size() > 0x7FFF)
        return std::nullopt;
    // A reader of its own: a listing's position in the folder stays where it is.
    UniqueHandle reader = Reopen(folder, FILE_LIST_DIRECTORY);
    if (!reader.valid()) return std::nullopt;
    // The folder reads the name as a pattern, so each name it gives is compared with it.
    CountedString mask{static_cast<USHORT>(name.size() * sizeof(WCHAR)),
                       static_cast<USHORT>(name.size() * sizeof(WCHAR)), name.data()};
    std::vector<ULONGLONG> buffer(1024);
    for (BOOLEAN restart = TRUE;; restart = FALSE) {
        HandleCalls::IoStatus io{};
        const LONG status =
            Calls().ntQueryDirectory(reader.get(), nullptr, nullptr, nullptr, &io, buffer.data(),
                                     static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG)),
                                     kFileNamesInformation, FALSE, &mask, restart);
        if (status == kNoMoreFiles || status == kNoSuchFile) return false;
        if (status < 0) return std::nullopt;
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
        for (std::size_t at = 0;;) {
            NameRecord record;
            std::memcpy(&record, bytes + at, sizeof(record));
            const std::wstring_view listed(
                reinterpret_cast<const wchar_t*>(bytes + at + sizeof(record)),
                record.fileNameLength / sizeof(wchar_t));
            if (listed == name) return true;
            if (record.nextEntryOffset == 0) break;
            at += record.nextEntryOffset;
        }
    }
}

std::wstring Win32Path(std::u16string_view path) {
    const auto parsed = ParseDrivePath(path);
    return parsed ? Literal(*parsed) : std::wstring();
}

std::unique_ptr<DirListing> Win32FileSystem::OpenListing(std::u16string_view folderPath,
                                                         bool wantSize) {
    const auto path = ParseDrivePath(folderPath);
    if (!path) return nullptr;
    const bool root = path->relative.empty();
    // A link is never entered: listing it would list wherever it points. (A drive's root may
    // itself be mapped through a link, and is always listed.)
    const DWORD access = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    UniqueHandle folder(CreateFileW(
        Literal(*path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (root ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
    if (!folder.valid() || !IsWhereNamed(folder.get(), *path)) return nullptr;
    const auto own = AttributesOf(folder.get());
    if (!own || (*own & FILE_ATTRIBUTE_DIRECTORY) == 0) return nullptr;
    if (!root && (*own & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return nullptr;
    return std::make_unique<HandleListing>(*this, folderPath, std::move(folder), std::wstring(),
                                           wantSize);
}

std::optional<std::uint32_t> Win32FileSystem::GetAttributes(std::u16string_view path) {
    const auto parsed = ParseDrivePath(path);
    if (!parsed) return std::nullopt;
    UniqueHandle object = OpenChecked(*parsed, FILE_READ_ATTRIBUTES, kShareAll);
    if (!object.valid()) return std::nullopt;
    return AttributesOf(object.get());
}

bool Win32FileSystem::SetAttributes(std::u16string_view path, std::uint32_t attributes) {
    const auto parsed = ParseDrivePath(path);
    if (!parsed) return Noted(false, 0);
    UniqueHandle object =
        OpenChecked(*parsed, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll);
    if (!object.valid()) return Noted(false, GetLastError());
    return ApplyAttributes(object.get(), attributes);
}

bool Win32FileSystem::DeleteFile(std::u16string_view path) {
    const auto parsed = ParseDrivePath(path);
    if (!parsed || parsed->relative.empty()) return Noted(false, 0);
    UniqueHandle object = OpenChecked(*parsed, DELETE | FILE_READ_ATTRIBUTES, kShareAll);
    if (!object.valid()) return Noted(false, GetLastError());
    const auto own = AttributesOf(object.get());
    if (!own || (*own & FILE_ATTRIBUTE_DIRECTORY) != 0) return Noted(false, 0);
    return DeleteHeld(std::move(object), *parsed);
}

bool Win32FileSystem::RemoveFolder(std::u16string_view path) {
    const auto parsed = ParseDrivePath(path);
    if (!parsed || parsed->relative.empty()) return Noted(false, 0);
    UniqueHandle object = OpenChecked(*parsed, DELETE | FILE_READ_ATTRIBUTES, kShareAll);
    if (!object.valid()) return Noted(false, GetLastError());
    const auto own = AttributesOf(object.get());
    if (!own || (*own & FILE_ATTRIBUTE_DIRECTORY) == 0) return Noted(false, 0);
    return DeleteHeld(std::move(object), *parsed);
}

namespace {

// The folder that is to hold a new name, held and checked as a listing's is: never a link (a
// root may be mapped through one, as for listings).
UniqueHandle HoldFolderFor(const DrivePath& parent) {
    const bool root = parent.relative.empty();
    UniqueHandle folder(CreateFileW(
        Literal(parent).c_str(),
        FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | SYNCHRONIZE,
        kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (root ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
    if (!folder.valid() || !IsWhereNamed(folder.get(), parent)) return UniqueHandle();
    const auto own = AttributesOf(folder.get());
    if (!own || (*own & FILE_ATTRIBUTE_DIRECTORY) == 0) return UniqueHandle();
    if (!root && (*own & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return UniqueHandle();
    return folder;
}

// FILE_RENAME_INFORMATION: the new name relative to the held folder, and no replacing.
// ntdll's call on every version: kernel32's wrapper would take the bare name for a path of the
// current folder under Wine.
bool RenameInto(HANDLE object, HANDLE folder, const std::wstring& name) {
    struct RenameHead {
        BOOLEAN replaceIfExists;
        HANDLE rootDirectory;
        ULONG fileNameLength;
        WCHAR fileName[1];
    };
    constexpr int kFileRenameInformation = 10;
    if (Calls().ntSetInfo == nullptr || name.size() > 0x7FFF) return false;
    const std::size_t size = offsetof(RenameHead, fileName) + (name.size() + 1) * sizeof(WCHAR);
    std::vector<unsigned char> buffer(std::max(size, sizeof(RenameHead)));
    RenameHead head{};
    head.replaceIfExists = FALSE;
    head.rootDirectory = folder;
    head.fileNameLength = static_cast<ULONG>(name.size() * sizeof(WCHAR));
    std::memcpy(buffer.data(), &head, offsetof(RenameHead, fileName));
    std::memcpy(buffer.data() + offsetof(RenameHead, fileName), name.c_str(),
                (name.size() + 1) * sizeof(WCHAR));
    HandleCalls::IoStatus status{};
    return Calls().ntSetInfo(object, &status, buffer.data(), static_cast<ULONG>(size),
                             kFileRenameInformation) >= 0;
}

}  // namespace

void* OpenWithin(void* folder, std::wstring_view name, unsigned long access, unsigned long share,
                 unsigned long disposition, unsigned long options, long* status) {
    constexpr ULONG kCaseInsensitive = 0x40;
    constexpr ULONG kSynchronousIo = 0x20, kOpenReparsePoint = 0x00200000;
    constexpr LONG kInvalidParameter = static_cast<LONG>(0xC000000D);
    if (status) *status = kInvalidParameter;
    if (Calls().ntCreate == nullptr || name.empty() || name.size() > 0x7FFF ||
        name.find_first_of(L"\\/:") != std::wstring_view::npos || name == L"." || name == L"..")
        return INVALID_HANDLE_VALUE;
    CountedString text{static_cast<USHORT>(name.size() * sizeof(WCHAR)),
                       static_cast<USHORT>(name.size() * sizeof(WCHAR)), name.data()};
    ObjectAttributes attributes{sizeof(ObjectAttributes), folder,  &text,
                                kCaseInsensitive,         nullptr, nullptr};
    HandleCalls::IoStatus io{};
    HANDLE handle = INVALID_HANDLE_VALUE;
    const LONG result = Calls().ntCreate(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr,
                                         FILE_ATTRIBUTE_NORMAL, share, disposition,
                                         options | kSynchronousIo | kOpenReparsePoint, nullptr, 0);
    if (status) *status = result;
    return result >= 0 ? handle : INVALID_HANDLE_VALUE;
}

bool FlagForDeletion(void* object) {
    return DeleteThrough(object);
}

std::wstring ObjectNameOf(void* object) {
    return FinalPath(object);
}

bool Win32FileSystem::MoveWithinDrive(std::u16string_view from, std::u16string_view to) {
    const auto source = ParseDrivePath(from);
    const auto target = ParseDrivePath(to);
    if (!source || !target || source->relative.empty() || target->relative.empty() ||
        Upper(source->root) != Upper(target->root)) {
        return false;
    }
    const std::size_t cut = target->relative.rfind(L'\\');
    const DrivePath parent{
        target->root, cut == std::wstring::npos ? std::wstring() : target->relative.substr(0, cut)};
    const std::wstring name =
        cut == std::wstring::npos ? target->relative : target->relative.substr(cut + 1);
    if (name.size() > 0x7FFF) return false;
    UniqueHandle folder = HoldFolderFor(parent);
    if (!folder.valid()) return false;
    UniqueHandle object =
        OpenChecked(*source, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll);
    if (!object.valid()) return false;
    return RenameInto(object.get(), folder.get(), name);
}

long long Win32FileSystem::ReadAt(std::u16string_view path, std::uint64_t offset,
                                  std::span<std::uint8_t> buffer) {
    const auto parsed = ParseDrivePath(path);
    if (!parsed) return -1;
    // Others may read meanwhile, nobody may write; a link is opened as itself, not followed.
    UniqueHandle file = OpenChecked(*parsed, GENERIC_READ, FILE_SHARE_READ);
    if (!file.valid()) return -1;
    return ReadFrom(file.get(), offset, buffer);
}

FailureReason Win32FileSystem::LastError() {
    if (lastError == kChangeNotTaken) return Because(FailureKind::ChangeNotTaken);
    return ErrorReason(lastError);
}

namespace {

constexpr std::int64_t kUnixEpochIn100ns = 116444736000000000LL;

std::int64_t Nanoseconds(const FILETIME& time) {
    const std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    return ticks == 0 ? 0 : (ticks - kUnixEpochIn100ns) * 100;
}

LARGE_INTEGER Ticks(std::int64_t ns) {
    LARGE_INTEGER value;
    value.QuadPart = ns == 0 ? 0 : ns / 100 + kUnixEpochIn100ns;
    return value;
}

// The folder that will hold a new entry: checked as any object is, and no reparse point.
bool PlainFolder(const DrivePath& path) {
    const std::size_t slash = path.relative.rfind(L'\\');
    const DrivePath parent{
        path.root, slash == std::wstring::npos ? std::wstring() : path.relative.substr(0, slash)};
    UniqueHandle folder = OpenChecked(parent, FILE_READ_ATTRIBUTES, kShareAll);
    if (!folder.valid()) return false;
    const auto own = AttributesOf(folder.get());
    return own && (*own & FILE_ATTRIBUTE_DIRECTORY) &&
           (parent.relative.empty() || !(*own & FILE_ATTRIBUTE_REPARSE_POINT));
}

std::wstring TemporaryName() {
    static LONG count = 0;
    return L".tarvalis-restore-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(InterlockedIncrement(&count));
}

// Written under a name of its own in the held folder; only Commit gives it its name, in that
// same folder. What does not commit is deleted through its own handle.
class Win32NewFile final : public NewFile {
  public:
    Win32NewFile(UniqueHandle folder, UniqueHandle file, std::wstring name)
        : folder_(std::move(folder)), file_(std::move(file)), name_(std::move(name)) {}
    ~Win32NewFile() override {
        if (file_.valid() && !committed_) FlagForDeletion(file_.get());
    }
    bool Write(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
            if (!WriteFile(file_.get(), bytes.data(), size, &written, nullptr) || written == 0)
                return false;
            bytes = bytes.subspan(written);
        }
        return true;
    }
    bool Commit() override {
        committed_ =
            FlushFileBuffers(file_.get()) != 0 && RenameInto(file_.get(), folder_.get(), name_);
        if (!committed_) FlagForDeletion(file_.get());
        const bool closed = CloseHandle(file_.release()) != 0;
        return committed_ && closed;
    }

  private:
    UniqueHandle folder_, file_;
    std::wstring name_;
    bool committed_ = false;
};

}  // namespace

std::optional<std::u16string> Win32FileSystem::RealPath(std::u16string_view path) {
    const auto parsed = ParseDrivePath(path);
    if (!parsed) return std::nullopt;
    UniqueHandle object = OpenChecked(*parsed, FILE_READ_ATTRIBUTES, kShareAll);
    if (!object.valid()) return std::nullopt;
    if (parsed->relative.empty()) return std::u16string();
    std::wstring prefix = L"\\\\?\\" + parsed->root;
    std::u16string real;
    for (const std::wstring_view name : NamesOf(parsed->relative)) {
        WIN32_FIND_DATAW data{};
        HANDLE find = FindFirstFileW((prefix + std::wstring(name)).c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return std::nullopt;
        FindClose(find);
        if (!real.empty()) real += u'\\';
        real += Utf16(data.cFileName);
        prefix.append(name).push_back(L'\\');
    }
    return real;
}

std::optional<EntryStatus> Win32FileSystem::GetStatus(std::u16string_view path) {
    const auto parsed = ParseDrivePath(path);
    if (!parsed || parsed->relative.empty()) return std::nullopt;
    UniqueHandle object = OpenChecked(*parsed, FILE_READ_ATTRIBUTES, kShareAll);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!object.valid() || !GetFileInformationByHandle(object.get(), &info)) return std::nullopt;
    EntryStatus status;
    status.modified = Nanoseconds(info.ftLastWriteTime);
    status.created = Nanoseconds(info.ftCreationTime);
    status.isLink = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return status;
}

bool Win32FileSystem::SetStatus(std::u16string_view path, const EntryStatus& status) {
    const auto parsed = ParseDrivePath(path);
    if (!parsed || parsed->relative.empty()) return false;
    UniqueHandle object =
        OpenChecked(*parsed, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll);
    if (!object.valid()) return false;
    constexpr int kFileBasicInformation = 4;
    FILE_BASIC_INFO basic{};  // attributes and times of 0 stay as they are
    basic.CreationTime = Ticks(status.created);
    basic.LastWriteTime = Ticks(status.modified);
    return ChangeThrough(object.get(), FileBasicInfo, kFileBasicInformation, &basic, sizeof(basic));
}

bool Win32FileSystem::CreateFolder(std::u16string_view path) {
    const auto parsed = ParseDrivePath(path);
    if (!parsed) return false;
    if (parsed->relative.empty()) return true;
    if (!PlainFolder(*parsed)) return false;
    if (CreateDirectoryW(Literal(*parsed).c_str(), nullptr)) return true;
    UniqueHandle object = OpenChecked(*parsed, FILE_READ_ATTRIBUTES, kShareAll);
    const auto own = object.valid() ? AttributesOf(object.get()) : std::nullopt;
    return own && (*own & FILE_ATTRIBUTE_DIRECTORY) && !(*own & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::unique_ptr<NewFile> Win32FileSystem::CreateFile(std::u16string_view path) {
    const auto parsed = ParseDrivePath(path);
    if (!parsed || parsed->relative.empty()) return nullptr;
    const std::size_t cut = parsed->relative.rfind(L'\\');
    const DrivePath parent{
        parsed->root, cut == std::wstring::npos ? std::wstring() : parsed->relative.substr(0, cut)};
    std::wstring name =
        cut == std::wstring::npos ? parsed->relative : parsed->relative.substr(cut + 1);
    // Everything below happens in this one folder, as checked: no path is walked again.
    UniqueHandle folder = HoldFolderFor(parent);
    if (!folder.valid()) return nullptr;
    constexpr unsigned long kOpen = 1, kCreate = 2, kNonDirectory = 0x40;
    // Taken, or not to be told: an existing entry is never replaced.
    constexpr long kNameNotFound = static_cast<long>(0xC0000034);
    long status = 0;
    UniqueHandle taken(
        OpenWithin(folder.get(), name, FILE_READ_ATTRIBUTES, kShareAll, kOpen, 0, &status));
    if (taken.valid() || status != kNameNotFound) return nullptr;
    UniqueHandle file(OpenWithin(folder.get(), TemporaryName(), GENERIC_WRITE | DELETE, 0, kCreate,
                                 kNonDirectory));
    if (!file.valid()) return nullptr;
    return std::make_unique<Win32NewFile>(std::move(folder), std::move(file), std::move(name));
}

}  // namespace tarvalis::win32

#include "win32/wine_drives.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <tlhelp32.h>

namespace tarvalis::test::wine {

namespace {

std::wstring Widen(std::string_view text) {
    if (text.empty()) return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

// Wine's mount manager request that defines or removes a drive letter (the layout of Wine's
// struct mountmgr_unix_drive).
struct UnixDriveRequest {
    ULONG size;
    ULONG type;
    ULONG fsType;
    DWORD serial;
    ULONGLONG unixDevice;
    WCHAR letter;
    USHORT mountPointOffset;
    USHORT deviceOffset;
    USHORT labelOffset;
};
constexpr DWORD kDefineUnixDrive =
    CTL_CODE(static_cast<DWORD>('m'), 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

bool DefineDrive(char letter, const std::string* unixFolder, ULONG type) {
    HANDLE manager =
        CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (manager == INVALID_HANDLE_VALUE) return false;
    std::vector<char> buffer(sizeof(UnixDriveRequest) + (unixFolder ? unixFolder->size() + 1 : 0));
    UnixDriveRequest request{};
    request.type = type;
    request.letter = static_cast<WCHAR>(letter);
    if (unixFolder != nullptr) {
        request.mountPointOffset = sizeof(UnixDriveRequest);
        std::memcpy(buffer.data() + sizeof(UnixDriveRequest), unixFolder->c_str(),
                    unixFolder->size() + 1);
    }
    request.size = static_cast<ULONG>(buffer.size());
    std::memcpy(buffer.data(), &request, sizeof(request));
    DWORD returned = 0;
    const BOOL ok =
        DeviceIoControl(manager, kDefineUnixDrive, buffer.data(), static_cast<DWORD>(buffer.size()),
                        nullptr, 0, &returned, nullptr);
    CloseHandle(manager);
    return ok != 0;
}

// A host file of this test program's own for a shell command to leave its result in. Process
// ids repeat between prefixes that run side by side, so it goes into this prefix's own folder.
std::string ScratchFile(const char* kind) {
    static int serial = 0;
    char name[64];
    std::snprintf(name, sizeof(name), "-%s-%lu-%d", kind, GetCurrentProcessId(), ++serial);
    const char* drives = std::getenv("TARVALIS_DRIVES");
    return (drives != nullptr && *drives != 0 ? std::string(drives)
                                              : std::string("/tmp/tarvalis")) +
           name;
}

}  // namespace

std::string DriveFolder(char letter) {
    const char* drives = std::getenv("TARVALIS_DRIVES");
    return std::string(drives != nullptr ? drives : "") + "/" + letter;
}

std::wstring WindowsPathOf(std::string_view unixPath) {
    std::wstring path = L"Z:" + Widen(unixPath);
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

int RunShell(const std::string& command) {
    // Wine starts a Unix program given by its Windows path, but its handle can be neither
    // waited on nor asked for an exit code: the command reports its status in a file.
    const std::string status = ScratchFile("shell");
    const std::wstring statusPath = WindowsPathOf(status);
    DeleteFileW(statusPath.c_str());
    const std::string script =
        "(" + command + "); echo $? > " + status + ".tmp; mv " + status + ".tmp " + status;
    std::wstring line = L"/bin/sh -c \"";
    for (wchar_t c : Widen(script)) {
        if (c == L'"' || c == L'\\') line += L'\\';
        line += c;
    }
    line += L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return -1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int waited = 0; waited < 60000; waited += 5) {
        HANDLE file = CreateFileW(statusPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            char text[16] = {};
            DWORD read = 0;
            ReadFile(file, text, sizeof(text) - 1, &read, nullptr);
            CloseHandle(file);
            DeleteFileW(statusPath.c_str());
            return std::atoi(text);
        }
        Sleep(5);
    }
    return -1;
}

int RunShellOutput(const std::string& command, std::string& output) {
    output.clear();
    const std::string file = ScratchFile("output");
    const int status = RunShell("(" + command + ") > '" + file + "'");
    const std::wstring path = WindowsPathOf(file);
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        char chunk[4096];
        DWORD read = 0;
        while (::ReadFile(handle, chunk, sizeof(chunk), &read, nullptr) && read > 0) {
            output.append(chunk, read);
        }
        CloseHandle(handle);
    }
    DeleteFileW(path.c_str());
    return status;
}

int RunProgram(const std::wstring& commandLine, DWORD timeoutMs) {
    std::wstring line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return -1;
    }
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &code);
    } else {
        TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

int RunProgramOutput(const std::wstring& commandLine, std::string& output, DWORD timeoutMs) {
    output.clear();
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::wstring line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return -1;
    }
    char chunk[4096];
    DWORD read = 0;
    while (::ReadFile(readEnd, chunk, sizeof(chunk), &read, nullptr) && read > 0) {
        output.append(chunk, read);
    }
    CloseHandle(readEnd);
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

void EmptyFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        const bool isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !isLink) {
            EmptyFolder(path);
            RemoveDirectoryW(path.c_str());
        } else if (!DeleteFileW(path.c_str())) {
            RemoveDirectoryW(path.c_str());
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

bool MakeFolder(const std::wstring& path) {
    for (std::size_t i = 3; i < path.size(); ++i) {
        if (path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    }
    return CreateDirectoryW(path.c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool WriteFile(const std::wstring& path, std::string_view bytes) {
    const std::size_t slash = path.find_last_of(L'\\');
    if (slash != std::wstring::npos && slash > 2) MakeFolder(path.substr(0, slash));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok =
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

DWORD Attributes(const std::wstring& path) {
    return GetFileAttributesW(path.c_str());
}

std::string InfectedExecutable(std::size_t size) {
    std::string bytes(size, 'M');
    const std::string mark = "dungcoi";
    if (size >= 12480 + mark.size()) bytes.replace(12480, mark.size(), mark);
    return bytes;
}

bool MapRemovableDrive(char letter, const std::string& unixFolder) {
    return DefineDrive(letter, &unixFolder, DRIVE_REMOVABLE);
}

bool UnmapDrive(char letter) {
    return DefineDrive(letter, nullptr, DRIVE_NO_ROOT_DIR);
}

std::set<DWORD> ExplorerProcesses() {
    std::set<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, L"explorer.exe") == 0) ids.insert(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return ids;
}

}  // namespace tarvalis::test::wine

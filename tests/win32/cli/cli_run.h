#pragma once
// tarvalis-cli.exe run as a script runs it, and what it leaves on a drive.
#include "platform/win32/windows_api.h"

#include <cstdlib>
#include <map>
#include <string>

#include "win32/wine_drives.h"

namespace tarvalis {

namespace wine = test::wine;

constexpr DWORD kDosBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;

inline std::wstring CliExe() {
    const char* path = std::getenv("TARVALIS_CLI_EXE");
    return path ? wine::WindowsPathOf(path) : L"tarvalis-cli.exe";
}

struct Result {
    int code = -1;
    std::string output;  // standard output and error together
};

// Every line of output that is a JSON document goes to a file of its own in the folder that
// TARVALIS_JSON_DIR names (a host path), for the schema check that runs after these tests.
inline void KeepJsonDocuments(const std::string& output) {
    const char* folder = std::getenv("TARVALIS_JSON_DIR");
    if (!folder) return;
    static int count = 0;
    std::string documents;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        if (output[start] == '{') documents += output.substr(start, end - start) + "\n";
        start = end + 1;
    }
    if (documents.empty()) return;
    const std::wstring path = wine::WindowsPathOf(folder) + L"\\" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++count) + L".jsonl";
    wine::WriteFile(path, documents);
}

inline Result Cli(const std::wstring& args) {
    Result result;
    result.code = wine::RunProgramOutput(L"\"" + CliExe() + L"\" " + args, result.output);
    if (args.find(L"--json") != std::wstring::npos) KeepJsonDocuments(result.output);
    return result;
}

// The user's interface language decides the program's: Wine takes it from LC_ALL.
inline bool Russian() {
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN;
}

// Names, bytes and DOS attributes of everything on a drive.
inline void Walk(const std::wstring& folder, const std::wstring& relative,
                 std::map<std::wstring, std::string>& out) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        const std::wstring key = relative.empty() ? name : relative + L"\\" + name;
        std::string what = std::to_string(data.dwFileAttributes & kDosBits);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[key] = "dir/" + what;
            Walk(path, key, out);
        } else {
            HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
            std::string bytes(data.nFileSizeLow, '\0');
            DWORD read = 0;
            if (file != INVALID_HANDLE_VALUE) {
                ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
                CloseHandle(file);
            }
            out[key] = "file/" + what + "/" + bytes.substr(0, read);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

inline std::map<std::wstring, std::string> Snapshot(const std::wstring& drive) {
    std::map<std::wstring, std::string> state;
    Walk(drive, L"", state);
    return state;
}

}  // namespace tarvalis

#include "platform/win32/win32_system.h"

#include "platform/win32/windows_api.h"

#include <string>
#include <vector>

#include "platform/win32/wide.h"

namespace tarvalis::win32 {

OsVersion Win32System::GetOsVersion() {
    OsVersion version;
    // GetVersionEx reports what the manifest declares, not the real system; ntdll tells the
    // truth. ntdll is loaded in every process, so no search takes place.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    bool have = false;
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
        have = rtlGetVersion != nullptr && rtlGetVersion(&info) == 0;
    }
    if (!have) {
        info = OSVERSIONINFOEXW{};
        info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        have = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)) != 0;
#pragma GCC diagnostic pop
    }
    if (!have) return version;
    version.available = true;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    version.platformId = info.dwPlatformId;
    version.workstation = info.wProductType == VER_NT_WORKSTATION;
    return version;
}

TimeOfDay Win32System::LocalTime() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return TimeOfDay{now.wHour, now.wMinute, now.wSecond};
}

std::wstring ExplorerPath() {
    std::vector<wchar_t> folder(MAX_PATH);
    UINT length = GetWindowsDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length >= folder.size()) {
        folder.resize(length + 1);
        length = GetWindowsDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    }
    if (length == 0 || length >= folder.size()) return {};
    std::wstring path(folder.data(), length);
    if (path.back() != L'\\') path += L'\\';
    path += L"explorer.exe";
    return path;
}

std::wstring ExplorerCommandLine(const std::wstring& explorer, std::u16string_view drive) {
    return L"\"" + explorer + L"\" " + Wide(drive);
}

void Win32System::OpenDrive(std::u16string_view drive) {
    // By its full path: a worm's explorer.exe beside this program (on the stick it runs from)
    // must never be the one that starts.
    const std::wstring explorer = ExplorerPath();
    if (explorer.empty()) return;
    std::wstring commandLine = ExplorerCommandLine(explorer, drive);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(explorer.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return;
    }
    const std::wstring parameter = Wide(drive);
    ShellExecuteW(nullptr, L"open", explorer.c_str(), parameter.c_str(), nullptr, SW_SHOWNORMAL);
}

}  // namespace tarvalis::win32

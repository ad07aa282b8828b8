// Tells whether the loader honours the image's system-folder-only mark for static imports:
// it imports version.dll, which no known-DLL list holds, under the same mark as tarvalis.exe.
// Exit code 0: its version.dll came from the system folder. A planted version.dll beside it
// that the loader took ends the process before it runs, with another code.
#include "platform/win32/windows_api.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    DWORD ignored = 0;
    GetFileVersionInfoSizeW(L"kernel32.dll", &ignored);
    wchar_t version[MAX_PATH], system[MAX_PATH];
    if (GetModuleFileNameW(GetModuleHandleW(L"version.dll"), version, MAX_PATH) == 0 ||
        GetSystemDirectoryW(system, MAX_PATH) == 0) {
        return 2;
    }
    return CompareStringOrdinal(version, lstrlenW(system), system, -1, TRUE) == CSTR_EQUAL ? 0 : 3;
}

#include "platform/win32/system_library.h"

#include <string>

namespace tarvalis::win32 {

namespace {

std::wstring SystemFolderPath(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    std::wstring path(folder, length);
    path += L'\\';
    path += name;
    return path;
}

}  // namespace

HMODULE LoadSystemLibrary(const wchar_t* name) {
    if (HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        return module;
    }
    // Systems without the search flags (XP, Vista and 7 without KB2533623) reject the call
    // with ERROR_INVALID_PARAMETER; a full path is just as safe there.
    const std::wstring path = SystemFolderPath(name);
    if (path.empty()) return nullptr;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void RestrictDllSearchToSystemFolder() {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (kernel32 == nullptr) return;
    auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "SetDefaultDllDirectories")));
    if (setDefault != nullptr) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);

    // System libraries load these by name when first needed (the common controls their theme
    // and blending, RichEdit its script support), and none is a known DLL. Where the search
    // cannot be restricted (Windows 7 without KB2533623), or a loader searches beside the
    // program anyway (Wine), that load would find a planted copy first; loaded here from the
    // system folder, each later load by name finds the one already in the process.
    for (const wchar_t* name : {L"uxtheme.dll", L"msimg32.dll", L"usp10.dll", L"version.dll"}) {
        LoadSystemLibrary(name);
    }
}

bool InitCommonControlsFromSystem(DWORD classes) {
    // By name, not by path: the manifest binds the name to the side-by-side common controls 6,
    // which the loader takes before it searches any folder.
    HMODULE comctl32 = LoadLibraryW(L"comctl32.dll");
    if (comctl32 == nullptr) return false;
    using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    auto init = reinterpret_cast<InitFn>(
        reinterpret_cast<void*>(GetProcAddress(comctl32, "InitCommonControlsEx")));
    if (init == nullptr) return false;
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = classes;
    return init(&controls) != 0;
}

}  // namespace tarvalis::win32

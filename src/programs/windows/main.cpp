// The Windows program: the Win32 platform under the shared core.
#include "platform/win32/windows_api.h"

#include "app/main_window.h"
#include "platform/platform.h"
#include "platform/win32/system_library.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_system.h"
#include "platform/win32/win32_volumes.h"
#include "platform/win32/win32_window_system.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    tarvalis::win32::RestrictDllSearchToSystemFolder();
    // An empty card reader slot must not raise the system's "insert a disk" box on a probe.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

    tarvalis::win32::InitCommonControlsFromSystem(ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES);

    tarvalis::win32::Win32WindowSystem windows(instance);
    tarvalis::win32::Win32Volumes volumes;
    tarvalis::win32::Win32FileSystem files;
    tarvalis::win32::Win32Registry registry;
    tarvalis::win32::Win32System system;
    tarvalis::Platform platform{windows, volumes, files, registry, system};
    return tarvalis::RunProgram(platform);
}

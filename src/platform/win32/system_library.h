#pragma once

#include "platform/win32/windows_api.h"

namespace tarvalis::win32 {

// Loads a DLL from the system folder only, never from the program's folder or the current
// one: this program is often started from the very stick a worm has written to.
HMODULE LoadSystemLibrary(const wchar_t* name);

// Restricts the process's own DLL search to the system folder where the system offers it.
void RestrictDllSearchToSystemFolder();

}  // namespace tarvalis::win32

#pragma once

#include "platform/win32/windows_api.h"

namespace tarvalis::win32 {

// Loads a DLL from the system folder only, never from the program's folder or the current
// one: this program is often started from the very stick a worm has written to.
HMODULE LoadSystemLibrary(const wchar_t* name);

// Restricts the process's own DLL search to the system folder where the system offers it, and
// loads from there the libraries that system libraries load on demand by name.
void RestrictDllSearchToSystemFolder();

// Loads the common controls and registers the given classes. Loaded, not imported: comctl32 is
// no known DLL, and what it loads as it starts would be looked for before the program could
// restrict the search. Call after RestrictDllSearchToSystemFolder.
bool InitCommonControlsFromSystem(DWORD classes);

}  // namespace tarvalis::win32

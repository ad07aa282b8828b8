#pragma once

// The Windows headers for this folder and its tests, in the order they need. The A/W macros
// that share a name with the platform interfaces' operations are dropped; the code here calls
// the W functions by name.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
#include <shellapi.h>
#include <winioctl.h>
// clang-format on

#undef DeleteFile
#undef GetVolumeInformation
#undef CreateFile

#pragma once

// <windows.h> for this folder and its tests. The A/W macros that share a name with the
// platform interfaces' operations are dropped; the code here calls the W functions by name.
#include <windows.h>

#undef DeleteFile
#undef GetVolumeInformation

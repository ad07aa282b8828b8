#pragma once

#include <string>

#include "platform/win32/windows_api.h"

namespace tarvalis::win32 {

// What a Win32 error code says, for a line a user reads.
std::u16string ErrorText(DWORD error);

}  // namespace tarvalis::win32

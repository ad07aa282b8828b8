#pragma once

#include "platform/failure_reason.h"
#include "platform/win32/windows_api.h"

namespace tarvalis::win32 {

// What a Win32 error code says: a reason of the program's own, or the system's text
// (FormatMessage, in the user's language).
FailureReason ErrorReason(DWORD error);

}  // namespace tarvalis::win32

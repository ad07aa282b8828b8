#pragma once

#include <string_view>

#include "platform/win32/windows_api.h"

namespace tarvalis::win32 {

// Gives a control the name that screen readers read for it, leaving its window text (what it
// shows, or for an edit its contents) as it is: the control answers the accessibility request
// for its client object with the standard object under that name. Call once per control.
void SetAccessibleName(HWND control, std::wstring_view name);

}  // namespace tarvalis::win32

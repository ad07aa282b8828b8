#pragma once

#include <span>
#include <string>

namespace tarvalis {

// The Qt platform the program asks for before its QApplication exists, or empty to leave the
// choice to Qt. A Wayland compositor ignores a window's requests to stay on top and to be placed,
// so on a Wayland desktop with XWayland (DISPLAY set too) the windows go through XWayland, with
// Wayland itself as the fallback should the X server not answer. A platform the user named in
// QT_QPA_PLATFORM or with -platform stands.
std::string ChosenQtPlatform(const char* waylandDisplay, const char* display,
                             const char* qtPlatform, std::span<char* const> args);

}  // namespace tarvalis

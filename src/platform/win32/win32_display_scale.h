#pragma once

#include "platform/win32/windows_api.h"

#include <map>

#include "platform/window_system.h"

namespace tarvalis::win32 {

// A window's own scale where the system gives one (Windows 10 1607 and later, per monitor),
// else the system's; never below 96.
int WindowDpi(HWND hwnd);

// The frame around a client area at a scale; older systems only know the system's frame.
void AdjustForDpi(RECT& rect, DWORD style, DWORD exStyle, int dpi);

// Sizes a window's frame so that its client area comes out at the size given, in pixels of
// the scale; moves it to position's top left corner as well when there is one.
void SetFrameForClient(HWND hwnd, int dpi, int clientWidth, int clientHeight, const RECT* position);

// The fonts of the controls, made once for each scale and kept until this goes.
class ScaledFonts {
  public:
    ScaledFonts() = default;
    ~ScaledFonts();
    ScaledFonts(const ScaledFonts&) = delete;
    ScaledFonts& operator=(const ScaledFonts&) = delete;

    // The stock GUI font where one made for the scale cannot be had.
    HFONT For(FontKind kind, int dpi);

  private:
    struct Fonts {
        HFONT gui = nullptr;
        HFONT cure = nullptr;
    };
    std::map<int, Fonts> fonts_;  // by dpi
};

}  // namespace tarvalis::win32

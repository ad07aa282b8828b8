#include "platform/win32/win32_display_scale.h"

#include <algorithm>

namespace tarvalis::win32 {

namespace {

// The system's dots per inch: the scale of every window on systems without per-monitor
// scales, and the one the stock fonts were made for.
int SystemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

template <typename Fn>
Fn User32Function(const char* name) {
    return reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// The default GUI font's face at its 8 points, made for the scale: the stock object itself
// keeps one size whatever the scale.
HFONT CreateGuiFont(int dpi) {
    LOGFONTW face{};
    if (GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(face), &face) == 0) return nullptr;
    face.lfHeight = -MulDiv(8, dpi, 72);
    face.lfWidth = 0;
    return CreateFontIndirectW(&face);
}

HFONT CreateCureButtonFont(int dpi) {
    // A missing "Calibri" is left to the system's font mapping.
    return CreateFontW(-MulDiv(16, dpi, 72), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"Calibri");
}

}  // namespace

// A window's own scale where the system gives one (Windows 10 1607 and later, per monitor),
// else the system's. Looked up at run time so that XP and 7 still start. Never below 96, so
// that scaling a size never loses a pixel of the table.
int WindowDpi(HWND hwnd) {
    static const auto getDpiForWindow = User32Function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
    int dpi = 0;
    if (getDpiForWindow != nullptr && hwnd != nullptr)
        dpi = static_cast<int>(getDpiForWindow(hwnd));
    if (dpi <= 0) dpi = SystemDpi();
    return std::max(dpi, 96);
}

void AdjustForDpi(RECT& rect, DWORD style, DWORD exStyle, int dpi) {
    static const auto adjustForDpi =
        User32Function<BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
    if (adjustForDpi != nullptr && adjustForDpi(&rect, style, FALSE, exStyle, dpi)) return;
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

void SetFrameForClient(HWND hwnd, int dpi, int clientWidth, int clientHeight,
                       const RECT* position) {
    RECT frame{0, 0, clientWidth, clientHeight};
    AdjustForDpi(frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)),
                 static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (position == nullptr) flags |= SWP_NOMOVE;
    SetWindowPos(hwnd, nullptr, position != nullptr ? position->left : 0,
                 position != nullptr ? position->top : 0, frame.right - frame.left,
                 frame.bottom - frame.top, flags);
    // The frame the system really draws may differ from the computed one (a scale change that
    // the frame has not followed yet): the client area is what must come out right.
    RECT client{};
    GetClientRect(hwnd, &client);
    if (client.right != clientWidth || client.bottom != clientHeight) {
        SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left + clientWidth - client.right,
                     frame.bottom - frame.top + clientHeight - client.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

ScaledFonts::~ScaledFonts() {
    for (auto& [dpi, fonts] : fonts_) {
        if (fonts.gui != nullptr) DeleteObject(fonts.gui);
        if (fonts.cure != nullptr) DeleteObject(fonts.cure);
    }
}

HFONT ScaledFonts::For(FontKind kind, int dpi) {
    Fonts& fonts = fonts_[dpi];
    if (kind == FontKind::CureButtonFont) {
        if (fonts.cure == nullptr) fonts.cure = CreateCureButtonFont(dpi);
        if (fonts.cure != nullptr) return fonts.cure;
    }
    if (fonts.gui == nullptr) fonts.gui = CreateGuiFont(dpi);
    return fonts.gui != nullptr ? fonts.gui : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

}  // namespace tarvalis::win32

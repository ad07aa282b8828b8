#include "platform/win32/win32_picture.h"

#include <algorithm>
#include <cstdint>

namespace tarvalis::win32 {

HBITMAP MakePremultipliedBitmap(const Image& image, int width, int height) {
    if (image.empty() || image.pixels.size() < static_cast<std::size_t>(image.width) *
                                                   static_cast<std::size_t>(image.height)) {
        return nullptr;
    }
    // At a larger scale every pixel of the image covers the block of screen pixels that its
    // own square maps to (nearest neighbour): the strip's one-pixel lines stay sharp and its
    // transparent pixels stay wholly transparent, where smoothing would blur both.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down, as the image's rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
        if (bitmap != nullptr) DeleteObject(bitmap);
        return nullptr;
    }
    auto* out = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < height; ++y) {
        const int sourceY = static_cast<int>(static_cast<long long>(y) * image.height / height);
        for (int x = 0; x < width; ++x) {
            const int sourceX = static_cast<int>(static_cast<long long>(x) * image.width / width);
            // AlphaBlend wants premultiplied colour; the image holds straight alpha.
            const std::uint32_t p = image.at(sourceX, sourceY);
            const std::uint32_t a = PixelAlpha(p);
            out[static_cast<std::size_t>(y) * width + x] =
                MakePixel(a, (PixelRed(p) * a + 127) / 255, (PixelGreen(p) * a + 127) / 255,
                          (PixelBlue(p) * a + 127) / 255);
        }
    }
    return bitmap;
}

void PaintPictureControl(HWND hwnd, HBITMAP picture, int width, int height) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    RECT client;
    GetClientRect(hwnd, &client);
    // Composed off screen: the dialog face first, the image blended over it, then one copy,
    // so the control never shows a half-drawn frame.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP canvas = CreateCompatibleBitmap(dc, std::max<LONG>(client.right, 1),
                                            std::max<LONG>(client.bottom, 1));
    HGDIOBJ oldCanvas = SelectObject(memory, canvas);
    FillRect(memory, &client, GetSysColorBrush(COLOR_BTNFACE));
    if (picture != nullptr) {
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ oldSource = SelectObject(source, picture);
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        // gdi32's own entry: msimg32, where AlphaBlend lives, is no known system library and
        // would be looked for beside the program, on the stick.
        GdiAlphaBlend(memory, 0, 0, width, height, source, 0, 0, width, height, blend);
        SelectObject(source, oldSource);
        DeleteDC(source);
    }
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldCanvas);
    DeleteObject(canvas);
    DeleteDC(memory);
    EndPaint(hwnd, &paint);
}

}  // namespace tarvalis::win32

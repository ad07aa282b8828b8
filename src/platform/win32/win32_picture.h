#pragma once

#include "platform/win32/windows_api.h"

#include "platform/image.h"

namespace tarvalis::win32 {

// The image drawn at width by height pixels into a premultiplied 32-bit DIB section, as
// AlphaBlend wants it; null when the image is empty or the bitmap cannot be made.
HBITMAP MakePremultipliedBitmap(const Image& image, int width, int height);

// Answers WM_PAINT of a picture control: the dialog face with the bitmap (of width by height
// pixels, or none) blended over it.
void PaintPictureControl(HWND hwnd, HBITMAP picture, int width, int height);

}  // namespace tarvalis::win32

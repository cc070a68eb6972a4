/*
 * Copies a window's on-screen rectangle into a GDI bitmap and writes it out as a PNG file through
 * GDI+. It also opens a saved picture and counts the pixels inside a rectangle whose colour
 * differs from a background colour. Neither function starts GDI+, so the caller must have started
 * it first. A non-negative result from FindEncoderClsid is taken to mean that the PNG encoder was
 * found.
 */
#include "window_png.h"

#include <gdiplus.h>

#include <algorithm>

#include "snapshot_jpeg.h"

bool SavePng(HWND window, const std::wstring& path) {
  RECT r;
  if (!GetWindowRect(window, &r)) return false;
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // The bitmap is made compatible with the screen DC, not the memory DC, so it has the screen's
  // colour depth; a bitmap made from a fresh memory DC would be monochrome.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  // The bitmap is selected back out of the memory DC before GDI+ wraps it.
  SelectObject(memory, old);
  bool saved = false;
  {
    Gdiplus::Bitmap image(bitmap, nullptr);
    CLSID png;
    saved = FindEncoderClsid(L"image/png", &png) >= 0 &&
            image.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return saved;
}

int InkPixels(const std::wstring& path, const RECT& r, COLORREF background) {
  Gdiplus::Bitmap image(path.c_str());
  if (image.GetLastStatus() != Gdiplus::Ok) return -1;
  const int width = static_cast<int>(image.GetWidth()),
            height = static_cast<int>(image.GetHeight());
  int ink = 0;
  // The loops are clipped both to r and to the picture. For example, r = {-5, -5, 3, 2} on a 10x10
  // picture visits x 0..2 and y 0..1, which is six pixels.
  for (int y = (std::max)(0L, r.top); y < (std::min<LONG>)(height, r.bottom); ++y) {
    for (int x = (std::max)(0L, r.left); x < (std::min<LONG>)(width, r.right); ++x) {
      Gdiplus::Color c;
      image.GetPixel(x, y, &c);
      // Only red, green and blue are compared and alpha is ignored. The status that GetPixel
      // returns is not checked.
      if (RGB(c.GetR(), c.GetG(), c.GetB()) != background) ++ink;
    }
  }
  return ink;
}

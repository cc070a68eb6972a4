// Pictures of windows for a person to look at: a window as drawn on the screen, written as PNG.
#pragma once

#include <windows.h>

#include <string>

// The window's screen rectangle as it shows now (what covers it included), saved to path. Needs
// GDI+ started by the caller. False when nothing was written.
bool SavePng(HWND window, const std::wstring& path);

// The pixels of a PNG file inside r (picture coordinates, clipped to the picture) whose colour
// is not `background`: what a control drew there. -1 when the file cannot be read. Needs GDI+.
int InkPixels(const std::wstring& path, const RECT& r, COLORREF background);

// Pictures of windows for a person to look at: a window as drawn on the screen, written as PNG.
#pragma once

#include <windows.h>

#include <string>

// The window's screen rectangle as it shows now (what covers it included), saved to path. Needs
// GDI+ started by the caller. False when nothing was written.
bool SavePng(HWND window, const std::wstring& path);

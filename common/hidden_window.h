// The handler that keeps a dialog hidden for its whole life: it strips the show flag from every
// position change, so the dialog manager's attempt to show the window never takes effect.
#pragma once

#include <windows.h>

// For WM_WINDOWPOSCHANGING: removes SWP_SHOWWINDOW from the record while showFlag is 0.
inline void SuppressShowWindow(WINDOWPOS* position, int showFlag) {
  if (position && showFlag == 0) position->flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
}

#include "message_pump.h"

#include <windows.h>

#include "video_state.h"

namespace qel::utility {

void PumpMessagesFor(int32_t milliseconds) {
  // The program's handlers run inside the export meanwhile.
  LibraryModalScope modal;
  const DWORD start = GetTickCount();
  const DWORD span = milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0;
  bool quit = false;
  WPARAM quitCode = 0;
  // Unsigned differences survive the tick count's wrap.
  while (GetTickCount() - start < span) {
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The program's own loop must see its quit message: kept and posted again afterwards.
      if (msg.message == WM_QUIT) {
        quit = true;
        quitCode = msg.wParam;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else {
      // Polling; a short sleep keeps it from taking a whole processor.
      Sleep(1);
    }
  }
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

}  // namespace qel::utility

#include "message_pump.h"

#include <windows.h>

namespace qel::utility {

void PumpMessagesFor(int32_t milliseconds) {
  const DWORD start = GetTickCount();
  const DWORD span = milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0;
  // Unsigned differences survive the tick count's wrap.
  while (GetTickCount() - start < span) {
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else {
      // Polling; a short sleep keeps it from taking a whole processor.
      Sleep(1);
    }
  }
}

}  // namespace qel::utility

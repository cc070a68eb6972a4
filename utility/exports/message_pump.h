// Keeps the calling thread's windows alive while the exports wait for a new format to start.
#pragma once

#include <cstdint>

namespace qel::utility {

// Until the given milliseconds have passed: removes, translates and dispatches the calling
// thread's waiting messages one at a time, without waiting for new ones. A WM_QUIT met meanwhile
// is posted again once the time is up, for the program's own loop. Runs as a dialog of the library
// (LibraryModalScope).
void PumpMessagesFor(int32_t milliseconds);

}  // namespace qel::utility

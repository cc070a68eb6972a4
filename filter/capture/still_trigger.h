// The thread that a still request starts: it triggers the physical camera's still, whose frame
// reaches the still pin.
#pragma once

#include <windows.h>

namespace tandro {

class CTandro;

// Starts StillTriggerThread for the filter. The thread holds a reference to the filter and one to
// the module while it runs, so neither can go away under it. A thread that cannot be started is
// reported as a failure.
HRESULT StartStillTriggerThread(CTandro* filter);

// The thread's body: the physical camera's still trigger when it has a still pin (a refusal is
// traced), nothing otherwise; then StillTriggerRunning returns to 0.
void StillTriggerThread(CTandro* filter);

}  // namespace tandro

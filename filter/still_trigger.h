// Still triggering: the thread that a still request starts, and the software still path used
// when the physical camera has no still pin.
#pragma once

namespace tandro {

class CTandro;

// Starts StillTriggerThread for the filter; the thread holds a reference to the filter while it
// runs. False when the thread could not start.
bool StartStillTriggerThread(CTandro* filter);

// The thread's body: the physical camera's still trigger when it has a still pin, the software
// still otherwise; then StillTriggerRunning returns to 0.
void StillTriggerThread(CTandro* filter);

// Rebuilds the private graph at the still format, publishes the second usable frame for the still
// pin and returns to the capture format. Every wait ends on Stop or after a bounded time.
void SoftwareStillCapture(CTandro* filter);

}  // namespace tandro

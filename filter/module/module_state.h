// State shared by every filter object of the module in one process.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>

namespace tandro {

class VideoDevice;
class CTandro;
class CTandroStream;

// The process-wide physical camera; created by the first filter object, destroyed when the last
// one goes (never from the module's entry point, which may not release COM objects).
extern VideoDevice* g_pVD;
// The most recently created filter object. A weak pointer: it holds no reference and nothing
// releases through it; the object's destructor clears it.
extern CTandro* g_pFilter;
// The most recently constructed capture pin; cleared by its destructor.
extern CTandroStream* g_pCTandroStream;
// Set from the host program's name by every filter constructor.
extern int32_t g_restrictedHost;
// Reference-clock time taken by Run: the origin of the capture pin's time stamps.
extern int64_t g_runClockTime;
extern int32_t g_firstFrameDelivered;
// GDI+ for the snapshot encoder, started by the device and shut down with it; 0 while not started.
extern ULONG_PTR g_gdiplusToken;

// Guards g_pVD's creation and destruction, g_pFilter, g_pCTandroStream and the live-filter count.
std::recursive_mutex& ModuleMutex();

// Counts live filter objects; the device is destroyed when the count returns to 0.
void FilterCreated();
// Returns true when this was the last live filter object.
bool FilterDestroyed();

// Called from the module's entry point at process detach: forgets the weak filter pointer and
// nothing more (no COM release or thread join runs there).
void QELVideoDeviceDettach();

}  // namespace tandro

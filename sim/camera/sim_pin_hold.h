// Who may connect a simulated camera's pin. A UVC driver's pin has one instance: a second
// connection, from any process, is refused until the first one breaks, its filter is released or
// its process ends. The holder is kept in the device's shared state (SimPinHolder); the process
// id with the process's creation time tells a live holder from one that ended without letting go
// (crashed, or killed) and from a later process that got the same id.
#pragma once

#include "sim_camera_state.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace qel::sim {

// What a kernel-streaming pin gives for a connection while its one instance is taken: the pin
// cannot be created, STATUS_INSUFFICIENT_RESOURCES, which the KS proxy reports as
// HRESULT_FROM_WIN32(ERROR_NO_SYSTEM_RESOURCES) 0x800705AA.
constexpr HRESULT kSimPinTaken = static_cast<HRESULT>(0x800705AAL);
// What Wine's Capture Graph Builder makes of any refused connection in RenderStream; Windows's
// passes the pin's own error on. Tests of graphs built through it accept either.
constexpr HRESULT kWineBuilderRefusal = E_INVALIDARG;
inline bool IsPinTakenThroughBuilder(HRESULT hr) {
  return hr == kSimPinTaken || hr == kWineBuilderRefusal;
}

// True while the recorded holder's process runs (the same process, not one with its id reused).
// A process that cannot be opened for lack of rights still runs.
bool SimHolderAlive(const SimPinHolder& h);

// Under the device's state lock. Takes pin (kSimPinCapture or kSimPinStill) for the pin object
// `token` of this process: S_OK when it was free, held by a process that has ended, or already
// held by that same pin object; kSimPinTaken while anybody else holds it.
HRESULT SimClaimPin(SimCameraState* s, int pin, uint64_t token);
// Under the state lock. Frees pin when this process's pin object `token` holds it.
void SimReleasePin(SimCameraState* s, int pin, uint64_t token);

// "free", or "pid <n> <program>" of a live holder; for simcamctl.
std::wstring SimHolderText(const SimPinHolder& h);

}  // namespace qel::sim

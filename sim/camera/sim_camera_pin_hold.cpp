// The connection side of the simulated camera's pin: who may connect it.
#include "sim_camera_filter.h"
#include "sim_camera_pin.h"
#include "sim_pin_hold.h"

#include <cstdint>

namespace qel::sim {

namespace {
int PinIndex(SimPinKind kind) {
  return kind == SimPinKind::Capture ? kSimPinCapture : kSimPinStill;
}
}  // namespace

HRESULT SimCameraPin::CheckConnect(IPin* peer) {
  // The claim is made once; a repeated CheckConnect while this pin holds the claim goes straight
  // to the base check.
  if (!held_) {
    SimCameraDevice* d = camera_->Device();
    SimStateLock lock(d);
    // The token is this object's address, so only the same pin object can release the claim; a
    // failed claim refuses the connection with its HRESULT.
    const HRESULT hr = SimClaimPin(d->State(), PinIndex(kind_), reinterpret_cast<uintptr_t>(this));
    if (FAILED(hr)) return hr;
    held_ = true;
  }
  return SourceStream::CheckConnect(peer);
}

HRESULT SimCameraPin::BreakConnect() {
  // The base breaks the connection first, the hold is given back even if that fails, and the
  // base's result is returned.
  const HRESULT hr = SourceStream::BreakConnect();
  ReleaseHold();
  return hr;
}

void SimCameraPin::ReleaseHold() {
  if (!held_) return;
  // held_ is cleared first, so a second call, from BreakConnect or from the filter's release, does
  // nothing.
  held_ = false;
  SimCameraDevice* d = camera_->Device();
  SimStateLock lock(d);
  SimReleasePin(d->State(), PinIndex(kind_), reinterpret_cast<uintptr_t>(this));
}

}  // namespace qel::sim

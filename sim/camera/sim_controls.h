// The simulated camera's Video Proc Amp and Camera Control properties: what each offers (in the
// shared state, so a test can change it), power-on values, injected failures, and
// Get/Set/GetRange on the shared state, each call logged.
#pragma once

#include "sim_camera_state.h"

namespace qel::sim {

// The config of one property; null when the property number lies outside the interface's enum.
SimControlConfig* ControlConfig(SimCameraState* s, SimControlIface iface, long property);

// Each returns what the matching IAMVideoProcAmp/IAMCameraControl method returns and logs the call.
// The caller holds the state's lock.
HRESULT ControlGetRange(SimCameraState* s, SimControlIface iface, long property, long* min, long* max,
                        long* step, long* def, long* caps);
HRESULT ControlGet(SimCameraState* s, SimControlIface iface, long property, long* value, long* flags);
HRESULT ControlSet(SimCameraState* s, SimControlIface iface, long property, long value, long flags);

}  // namespace qel::sim

// The simulated camera's Video Proc Amp and Camera Control properties: ranges, power-on values,
// and Get/Set/GetRange on the shared state, each call logged.
#pragma once

#include "sim_camera_state.h"

namespace qel::sim {

struct SimControlRange {
  bool supported;
  int32_t min, max, step, def;
  int32_t caps;         // 1 auto, 2 manual
  int32_t defaultFlags;
};

const SimControlRange& ProcAmpRange(int property);        // property in 0..kProcAmpCount-1
const SimControlRange& CameraControlRange(int property);  // property in 0..kCameraControlCount-1

// Each returns what the matching IAMVideoProcAmp/IAMCameraControl method returns and logs the call.
// The caller holds the state's lock.
HRESULT ControlGetRange(SimCameraState* s, SimControlIface iface, long property, long* min, long* max,
                        long* step, long* def, long* caps);
HRESULT ControlGet(SimCameraState* s, SimControlIface iface, long property, long* value, long* flags);
HRESULT ControlSet(SimCameraState* s, SimControlIface iface, long property, long value, long flags);

}  // namespace qel::sim

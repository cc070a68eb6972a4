#include "sim_controls.h"

namespace qel::sim {
namespace {

// In VideoProcAmpProperty order: Brightness, Contrast, Hue, Saturation, Sharpness, Gamma,
// ColorEnable, WhiteBalance, BacklightCompensation, Gain.
const SimControlRange kProcAmp[kProcAmpCount] = {
    {true, -64, 64, 1, 0, 2, 2},    {true, 0, 100, 1, 50, 2, 2},        {true, -180, 180, 1, 0, 2, 2},
    {true, 0, 100, 1, 64, 2, 2},    {true, 0, 7, 1, 3, 2, 2},           {true, 72, 500, 1, 100, 2, 2},
    {true, 0, 1, 1, 1, 2, 2},       {true, 2800, 6500, 10, 4600, 3, 1}, {true, 0, 2, 1, 1, 2, 2},
    {true, 0, 100, 1, 0, 2, 2}};
// Pan, Tilt, Roll, Zoom, Exposure, Iris (absent), Focus.
const SimControlRange kCameraControl[kCameraControlCount] = {
    {true, -180, 180, 1, 0, 2, 2}, {true, -180, 180, 1, 0, 2, 2}, {true, 0, 3, 1, 0, 2, 2},
    {true, 100, 400, 1, 100, 2, 2}, {true, -13, -1, 1, -6, 3, 1}, {false, 0, 0, 0, 0, 0, 0},
    {true, 0, 255, 1, 0, 3, 1}};
const SimControlRange kNone = {false, 0, 0, 0, 0, 0, 0};

const HRESULT kPropIdUnsupported = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);  // E_PROP_ID_UNSUPPORTED

const SimControlRange& RangeOf(SimControlIface iface, long p) {
  if (iface == SimControlIface::ProcAmp) return (p >= 0 && p < kProcAmpCount) ? kProcAmp[p] : kNone;
  return (p >= 0 && p < kCameraControlCount) ? kCameraControl[p] : kNone;
}

SimControlValue* ValueOf(SimCameraState* s, SimControlIface iface, long p) {
  return iface == SimControlIface::ProcAmp ? &s->procAmp[p] : &s->cameraControl[p];
}

HRESULT Log(SimCameraState* s, SimControlIface iface, SimControlOp op, long p, long value, long flags,
            HRESULT hr) {
  SimControlCall& c = s->calls[s->callCount % kSimCallLogSize];
  c.seq = ++s->callCount;
  c.iface = static_cast<uint8_t>(iface);
  c.op = static_cast<uint8_t>(op);
  c.property = static_cast<uint16_t>(p);
  c.value = static_cast<int32_t>(value);
  c.flags = static_cast<int32_t>(flags);
  c.hresult = static_cast<int32_t>(hr);
  return hr;
}

HRESULT Unplugged() { return HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED); }

}  // namespace

const SimControlRange& ProcAmpRange(int p) { return RangeOf(SimControlIface::ProcAmp, p); }
const SimControlRange& CameraControlRange(int p) { return RangeOf(SimControlIface::CameraControl, p); }

void ResetControls(SimCameraState* s) {
  for (int i = 0; i < kProcAmpCount; ++i) s->procAmp[i] = {kProcAmp[i].def, kProcAmp[i].defaultFlags};
  for (int i = 0; i < kCameraControlCount; ++i)
    s->cameraControl[i] = {kCameraControl[i].def, kCameraControl[i].defaultFlags};
}

HRESULT ControlGetRange(SimCameraState* s, SimControlIface iface, long p, long* min, long* max,
                        long* step, long* def, long* caps) {
  if (!min || !max || !step || !def || !caps)
    return Log(s, iface, SimControlOp::GetRange, p, 0, 0, E_POINTER);
  if (!s->plugged) return Log(s, iface, SimControlOp::GetRange, p, 0, 0, Unplugged());
  const SimControlRange& r = RangeOf(iface, p);
  if (!r.supported) return Log(s, iface, SimControlOp::GetRange, p, 0, 0, kPropIdUnsupported);
  *min = r.min;
  *max = r.max;
  *step = r.step;
  *def = r.def;
  *caps = r.caps;
  return Log(s, iface, SimControlOp::GetRange, p, 0, 0, S_OK);
}

HRESULT ControlGet(SimCameraState* s, SimControlIface iface, long p, long* value, long* flags) {
  if (!value || !flags) return Log(s, iface, SimControlOp::Get, p, 0, 0, E_POINTER);
  if (!s->plugged) return Log(s, iface, SimControlOp::Get, p, 0, 0, Unplugged());
  if (!RangeOf(iface, p).supported) return Log(s, iface, SimControlOp::Get, p, 0, 0, kPropIdUnsupported);
  const SimControlValue* v = ValueOf(s, iface, p);
  *value = v->value;
  *flags = v->flags;
  return Log(s, iface, SimControlOp::Get, p, v->value, v->flags, S_OK);
}

HRESULT ControlSet(SimCameraState* s, SimControlIface iface, long p, long value, long flags) {
  if (!s->plugged) return Log(s, iface, SimControlOp::Set, p, value, flags, Unplugged());
  const SimControlRange& r = RangeOf(iface, p);
  if (!r.supported) return Log(s, iface, SimControlOp::Set, p, value, flags, kPropIdUnsupported);
  // Exactly one of auto and manual, and only one the property has.
  if ((flags != 1 && flags != 2) || !(flags & r.caps))
    return Log(s, iface, SimControlOp::Set, p, value, flags, E_INVALIDARG);
  SimControlValue* v = ValueOf(s, iface, p);
  if (flags == 2) {
    if (value < r.min || value > r.max || (value - r.min) % r.step != 0)
      return Log(s, iface, SimControlOp::Set, p, value, flags, E_INVALIDARG);
    v->value = static_cast<int32_t>(value);
  }
  v->flags = static_cast<int32_t>(flags);
  return Log(s, iface, SimControlOp::Set, p, value, flags, S_OK);
}

}  // namespace qel::sim

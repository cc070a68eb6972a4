/*
 * Simulates the camera's Video Proc Amp and Camera Control properties on the shared
 * SimCameraState. ResetControlConfigs copies the preset tables into each property's config, and
 * ResetControls then sets each current value and flags from those configs, so it must run after
 * the configs are filled. ControlGetRange, ControlGet and ControlSet check, in order, their output
 * pointers (Set has none), the plugged state, the property's support and any injected failure.
 * Each call's outcome is logged in a ring of calls before it is returned.
 */
#include "sim_controls.h"

namespace qel::sim {
namespace {

// One property's power-on offer, copied field by field into its SimControlConfig; supported 0
// marks a property the camera lacks. In caps and flags, 1 is auto and 2 is manual, so caps 3
// offers both and defaultFlags 1 starts in auto.
struct Preset {
  int32_t supported, min, max, step, def, caps, defaultFlags;
};
// In VideoProcAmpProperty order: Brightness, Contrast, Hue, Saturation, Sharpness, Gamma,
// ColorEnable, WhiteBalance, BacklightCompensation, Gain.
const Preset kProcAmp[kProcAmpCount] = {
    {1, -64, 64, 1, 0, 2, 2},    {1, 0, 100, 1, 50, 2, 2},        {1, -180, 180, 1, 0, 2, 2},
    {1, 0, 100, 1, 64, 2, 2},    {1, 0, 7, 1, 3, 2, 2},           {1, 72, 500, 1, 100, 2, 2},
    {1, 0, 1, 1, 1, 2, 2},       {1, 2800, 6500, 10, 4600, 3, 1}, {1, 0, 2, 1, 1, 2, 2},
    {1, 0, 100, 1, 0, 2, 2}};
// Pan, Tilt, Roll, Zoom, Exposure, Iris (absent), Focus.
const Preset kCameraControl[kCameraControlCount] = {
    {1, -180, 180, 1, 0, 2, 2}, {1, -180, 180, 1, 0, 2, 2}, {1, 0, 3, 1, 0, 2, 2},
    {1, 100, 400, 1, 100, 2, 2}, {1, -13, -1, 1, -6, 3, 1}, {0, 0, 0, 0, 0, 0, 0},
    {1, 0, 255, 1, 0, 3, 1}};

// Returned when the property number lies outside the interface's enum, or when its config is not
// supported.
const HRESULT kPropIdUnsupported = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);  // E_PROP_ID_UNSUPPORTED

// Does no bounds check: the callers pass p only after ControlConfig has returned a non-null config
// for it.
SimControlValue* ValueOf(SimCameraState* s, SimControlIface iface, long p) {
  return iface == SimControlIface::ProcAmp ? &s->procAmp[p] : &s->cameraControl[p];
}

// Consumes one injected failure of a call; S_OK when the call is not to fail.
HRESULT InjectedFailure(const SimControlConfig& c, uint32_t* count) {
  if (!*count) return S_OK;
  // A count of zero means no failure is pending. kAllRequests fails every call and is never used
  // up; any other count fails that many calls, so 2 fails the next two and then lets calls
  // through.
  if (*count != kAllRequests) --*count;
  return static_cast<HRESULT>(c.failHresult);
}

HRESULT Log(SimCameraState* s, SimControlIface iface, SimControlOp op, long p, long value, long flags,
            HRESULT hr) {
  // The log is a ring of kSimCallLogSize entries. The slot is the count before this call modulo
  // the size, so the oldest entry is overwritten, and seq numbers start at 1.
  SimControlCall& c = s->calls[s->callCount % kSimCallLogSize];
  c.seq = ++s->callCount;
  c.iface = static_cast<uint8_t>(iface);
  c.op = static_cast<uint8_t>(op);
  c.property = static_cast<uint16_t>(p);
  c.value = static_cast<int32_t>(value);
  c.flags = static_cast<int32_t>(flags);
  c.hresult = static_cast<int32_t>(hr);
  // Returns hr unchanged, so each exit can log and return in one statement.
  return hr;
}

HRESULT Unplugged() { return HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED); }

}  // namespace

SimControlConfig* ControlConfig(SimCameraState* s, SimControlIface iface, long p) {
  if (iface == SimControlIface::ProcAmp)
    return (p >= 0 && p < kProcAmpCount) ? &s->procAmpConfig[p] : nullptr;
  return (p >= 0 && p < kCameraControlCount) ? &s->cameraControlConfig[p] : nullptr;
}

void ResetControlConfigs(SimCameraState* s) {
  // Starting from a value-initialised config resets the fields the preset lacks, such as the
  // injected failure counts. failHresult is E_FAIL until a test changes it.
  auto fill = [](SimControlConfig* c, const Preset& p) {
    *c = SimControlConfig{};
    c->supported = p.supported;
    c->min = p.min;
    c->max = p.max;
    c->step = p.step;
    c->def = p.def;
    c->caps = p.caps;
    c->defaultFlags = p.defaultFlags;
    c->failHresult = static_cast<int32_t>(E_FAIL);
  };
  for (int i = 0; i < kProcAmpCount; ++i) fill(&s->procAmpConfig[i], kProcAmp[i]);
  for (int i = 0; i < kCameraControlCount; ++i) fill(&s->cameraControlConfig[i], kCameraControl[i]);
}

// Sets each property, supported or not, to its config's default value and flags. Under the
// presets, WhiteBalance starts at 4600 in auto.
void ResetControls(SimCameraState* s) {
  for (int i = 0; i < kProcAmpCount; ++i)
    s->procAmp[i] = {s->procAmpConfig[i].def, s->procAmpConfig[i].defaultFlags};
  for (int i = 0; i < kCameraControlCount; ++i)
    s->cameraControl[i] = {s->cameraControlConfig[i].def, s->cameraControlConfig[i].defaultFlags};
}

HRESULT ControlGetRange(SimCameraState* s, SimControlIface iface, long p, long* min, long* max,
                        long* step, long* def, long* caps) {
  // The pointer check comes first, so a null output reports E_POINTER even while unplugged.
  if (!min || !max || !step || !def || !caps)
    return Log(s, iface, SimControlOp::GetRange, p, 0, 0, E_POINTER);
  if (!s->plugged) return Log(s, iface, SimControlOp::GetRange, p, 0, 0, Unplugged());
  SimControlConfig* c = ControlConfig(s, iface, p);
  if (!c || !c->supported) return Log(s, iface, SimControlOp::GetRange, p, 0, 0, kPropIdUnsupported);
  // A failure is used up only once the property is known to be supported. A failHresult that is
  // not a failure code still uses up a count, but the call goes on.
  if (HRESULT hr = InjectedFailure(*c, &c->failGetRange); FAILED(hr))
    return Log(s, iface, SimControlOp::GetRange, p, 0, 0, hr);
  const SimControlConfig& r = *c;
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
  SimControlConfig* c = ControlConfig(s, iface, p);
  if (!c || !c->supported) return Log(s, iface, SimControlOp::Get, p, 0, 0, kPropIdUnsupported);
  if (HRESULT hr = InjectedFailure(*c, &c->failGet); FAILED(hr))
    return Log(s, iface, SimControlOp::Get, p, 0, 0, hr);
  const SimControlValue* v = ValueOf(s, iface, p);
  *value = v->value;
  *flags = v->flags;
  return Log(s, iface, SimControlOp::Get, p, v->value, v->flags, S_OK);
}

HRESULT ControlSet(SimCameraState* s, SimControlIface iface, long p, long value, long flags) {
  if (!s->plugged) return Log(s, iface, SimControlOp::Set, p, value, flags, Unplugged());
  SimControlConfig* c = ControlConfig(s, iface, p);
  if (!c || !c->supported) return Log(s, iface, SimControlOp::Set, p, value, flags, kPropIdUnsupported);
  if (HRESULT hr = InjectedFailure(*c, &c->failSet); FAILED(hr))
    return Log(s, iface, SimControlOp::Set, p, value, flags, hr);
  const SimControlConfig& r = *c;
  // Exactly one of auto and manual, and only one the property has.
  if ((flags != 1 && flags != 2) || !(flags & r.caps))
    return Log(s, iface, SimControlOp::Set, p, value, flags, E_INVALIDARG);
  SimControlValue* v = ValueOf(s, iface, p);
  // Only a manual set stores the value; an auto set keeps the stored value and changes only the
  // flags.
  if (flags == 2) {
    // The value must lie in range and on the step grid counted from min. For WhiteBalance
    // (2800..6500, step 10), 4605 fails because 1805 % 10 is 5, while 4610 passes.
    if (value < r.min || value > r.max || (value - r.min) % r.step != 0)
      return Log(s, iface, SimControlOp::Set, p, value, flags, E_INVALIDARG);
    v->value = static_cast<int32_t>(value);
  }
  v->flags = static_cast<int32_t>(flags);
  return Log(s, iface, SimControlOp::Set, p, value, flags, S_OK);
}

}  // namespace qel::sim

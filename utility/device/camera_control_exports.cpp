// Zoom, pan, tilt and roll of device 0: one implementation over a table of the four controls, and
// the nine exports of each control generated from it. The vendor driver's cameras take its control
// ids; all others the capture filter's IAMCameraControl.
#include <windows.h>
#include <dshow.h>

#include "library_state.h"
#include "qel_utility.h"
#include "trace_log.h"

using namespace qel::utility;

namespace {

// Each row describes one control: which cache bit and which CameraControlCache member of the
// device it uses, its IAMCameraControl property, its vendor ids for the value and for the packed
// range word, and the trace formats for a failed step.
struct ControlInfo {
  uint32_t filledBit;  // in QuorvelADevice::m_cacheFilled
  long property;  // CameraControlProperty
  uint32_t vendorId, vendorRangeId;
  bool signedBytes;  // the vendor's values are signed bytes
  CameraControlCache QuorvelADevice::*cache;
  const wchar_t* upTrace;
  const wchar_t* downTrace;
};

// These values index kControls, so their order must match the table's rows.
enum Control { kZoom, kPan, kTilt, kRoll };

// Each row has its own cache bit. The range id is the value id with 0xF0000 added (0x860 gives
// 0xF0860). Pan and tilt take signed vendor bytes.
const ControlInfo kControls[] = {
    {1u << 0, CameraControl_Zoom, 0x860, 0xF0860, false, &QuorvelADevice::m_Zoom,
     L"Zoom In cannot set value = %d", L"Zoom Out cannot set value = %d"},
    {1u << 1, CameraControl_Pan, 0x865, 0xF0865, true, &QuorvelADevice::m_Pan,
     L"Pan Up cannot set value = %d", L"Pan Down cannot set value = %d"},
    {1u << 2, CameraControl_Tilt, 0x866, 0xF0866, true, &QuorvelADevice::m_Tilt,
     L"Tilt Up cannot set value = %d", L"Tilt Down cannot set value = %d"},
    {1u << 3, CameraControl_Roll, 0x867, 0xF0867, false, &QuorvelADevice::m_Roll,
     L"Roll Up cannot set value = %d", L"Roll Down cannot set value = %d"},
};
// Every Set through IAMCameraControl asks for manual control.
constexpr long kManual = CameraControl_Flags_Manual;

// Byte 0 is the lowest. For the word 0x05FB0100, byte 3 is 5 and byte 2 is 0xFB, which reads as -5
// for a signed control and 251 otherwise.
int32_t VendorByte(const ControlInfo& c, uint32_t word, int byte) {
  const uint8_t b = static_cast<uint8_t>(word >> (8 * byte));
  return c.signedBytes ? static_cast<int8_t>(b) : b;
}

// A signed control keeps only the low byte, sign-extended (0xFE gives -2); an unsigned one keeps
// the whole word.
int32_t VendorValue(const ControlInfo& c, int32_t word) {
  return c.signedBytes ? static_cast<int8_t>(static_cast<uint8_t>(word)) : word;
}

bool IsVendor(const QuorvelADevice* d) { return d->m_nDriverType == kDriverVendor; }

bool Filled(const QuorvelADevice* d, const ControlInfo& c) {
  return (d->m_cacheFilled & c.filledBit) != 0;
}

// Declared ahead because Initialise calls it before its definition.
int32_t ReadRange(QuorvelADevice* d, const ControlInfo& c);

// The cache read, and whether it may be stepped from.
int32_t Initialise(QuorvelADevice* d, const ControlInfo& c) {
  const int32_t r = ReadRange(d, c);
  // Only a result of 0 marks the range usable: S_OK from the vendor path or the 0 of the filter
  // path. Any other result clears the bit, so a failed re-read stops Step and SetLimit until a
  // later read succeeds.
  if (r == 0) d->m_cacheFilled |= c.filledBit;
  else d->m_cacheFilled &= ~c.filledBit;
  return r;
}

int32_t ReadRange(QuorvelADevice* d, const ControlInfo& c) {
  CameraControlCache& cache = d->*c.cache;
  // The vendor range word packs current, step, min and max in bytes 0 to 3 and carries no flags,
  // hence -1. A failed read leaves the word 0, so the cache is filled with zeros and the error is
  // returned.
  if (IsVendor(d)) {
    int32_t word = 0;
    const HRESULT hr = d->ReadControlVendor(c.vendorRangeId, &word);
    const uint32_t w = static_cast<uint32_t>(word);
    cache.Min = VendorByte(c, w, 2);
    cache.Max = VendorByte(c, w, 3);
    cache.Step = VendorByte(c, w, 1);
    cache.Current = VendorByte(c, w, 0);
    cache.Flags = -1;
    return hr;
  }
  // The interface is shared by all four controls and is re-queried from the current filter on each
  // read. A failed query for one control leaves it empty, so SetValue, GetValue and Step of every
  // control return 1 until a read succeeds again.
  d->m_pCameraControl.Reset();
  if (!d->Filter() ||
      FAILED(d->Filter()->QueryInterface(IID_IAMCameraControl,
                                         reinterpret_cast<void**>(d->m_pCameraControl.Put())))) {
    d->m_pCameraControl.Reset();
    return 1;
  }
  long min = 0, max = 0, step = 0, def = 0, caps = 0;
  if (FAILED(d->m_pCameraControl->GetRange(c.property, &min, &max, &step, &def, &caps))) {
    // A failed GetRange zeros this control's cache but keeps the interface.
    cache = CameraControlCache{};
    return 1;
  }
  long value = 0, flags = 0;
  // The range alone still counts as read: current becomes 0 and the flags are the capabilities.
  if (FAILED(d->m_pCameraControl->Get(c.property, &value, &flags))) {
    value = 0;
    flags = caps;
  }
  cache = CameraControlCache{min, max, step, value, flags};
  return 0;
}

// The cache takes the value before the send, so Current shows it even when the device refuses it.
// The value is not checked against Min or Max.
int32_t SetValue(QuorvelADevice* d, const ControlInfo& c, int32_t value) {
  CameraControlCache& cache = d->*c.cache;
  if (IsVendor(d)) {
    cache.Current = value;
    return d->WriteControlVendor(c.vendorId, value);
  }
  // A non-vendor call needs the interface left by a successful ReadRange of any control.
  if (!d->m_pCameraControl) return 1;
  cache.Current = value;
  return d->m_pCameraControl->Set(c.property, value, kManual);
}

int32_t GetValue(QuorvelADevice* d, const ControlInfo& c, int32_t* value) {
  CameraControlCache& cache = d->*c.cache;
  if (IsVendor(d)) {
    // The caller's value is the starting word, and a failed read leaves it in *value; the cache
    // changes only on S_OK.
    int32_t word = *value;
    const HRESULT hr = d->ReadControlVendor(c.vendorId, &word);
    if (hr == S_OK) *value = cache.Current = VendorValue(c, word);
    return hr;
  }
  if (!d->m_pCameraControl) return 1;
  long v = 0, flags = 0;
  const HRESULT hr = d->m_pCameraControl->Get(c.property, &v, &flags);
  if (FAILED(hr)) return hr;
  // The filter path also refreshes the flags, which the vendor path never sets.
  cache.Flags = flags;
  *value = cache.Current = v;
  return hr;
}

// The cached maximum or minimum; nothing is sent while this control's range was never read (a
// cache of zeros would send the control to 0).
int32_t SetLimit(QuorvelADevice* d, const ControlInfo& c, bool max) {
  if (!Filled(d, c)) return 1;
  const CameraControlCache& cache = d->*c.cache;
  return SetValue(d, c, max ? cache.Max : cache.Min);
}

// One step up or down. A failed read sends nothing; a step past a limit sends the limit unless
// the control is already there. A control whose range was never read is not stepped: 1.
int32_t Step(QuorvelADevice* d, const ControlInfo& c, bool up) {
  CameraControlCache& cache = d->*c.cache;
  // The interface check comes first, so a filter device that lost its interface returns 1 even
  // while the bit is set.
  if (!IsVendor(d) && !d->m_pCameraControl) return 1;
  if (!Filled(d, c)) return 1;
  int32_t current = 0;
  // The step starts from a fresh device read, not from the cached Current.
  const int32_t r = GetValue(d, c, &current);
  if (r != S_OK) return r;
  // With current 8, step 3 and max 10, up gives 11, which is past the limit, so 10 is sent. From
  // 10, nothing is sent and S_OK is returned. Down works the same against Min: a signed pan at -9
  // with step 2 and min -10 sends -10.
  int32_t next = up ? current + cache.Step : current - cache.Step;
  const int32_t limit = up ? cache.Max : cache.Min;
  if (up ? next > limit : next < limit) {
    cache.Current = limit;
    if (current == limit) return r;
    next = limit;
  }
  cache.Current = next;
  // Only the filter path traces a failure, and the trace shows the value that was tried.
  if (IsVendor(d)) return d->WriteControlVendor(c.vendorId, next);
  const HRESULT hr = d->m_pCameraControl->Set(c.property, next, kManual);
  if (FAILED(hr)) TraceLog(up ? c.upTrace : c.downTrace, cache.Current);
  return hr;
}

}  // namespace

// Expands to nine exports per control. A null output pointer gives -4. Initial copies the cache
// out even when the read failed, so the caller sees zeros after a failed range read, or the older
// values after a failed interface query. CurrentValue reports the cache without reading the
// device.
#define QEL_CAMERA_CONTROL_EXPORTS(Name, kind, Up, Down)                                         \
  QEL_API int32_t QEL_CALL QEL_CameraControl##Name##Initial(int32_t* min, int32_t* max,          \
                                                            int32_t* step, int32_t* current,     \
                                                            int32_t* flags) {                    \
    if (!min || !max || !step || !current || !flags) return -4;                                  \
    QuorvelADevice* d = GuardDevice0();                                                          \
    if (!d) return 1;                                                                            \
    const int32_t r = Initialise(d, kControls[kind]);                                            \
    const CameraControlCache& cache = d->*kControls[kind].cache;                                 \
    *min = cache.Min;                                                                            \
    *max = cache.Max;                                                                            \
    *step = cache.Step;                                                                          \
    *current = cache.Current;                                                                    \
    *flags = cache.Flags;                                                                        \
    return r;                                                                                    \
  }                                                                                              \
  QEL_API int32_t QEL_CALL QEL_CameraControl##Name##InitialWithoutParam() {                      \
    QuorvelADevice* d = GuardDevice0();                                                          \
    return d ? Initialise(d, kControls[kind]) : 1;                                               \
  }                                                                                              \
  QEL_API int32_t QEL_CALL QEL_CameraControl##Name##CurrentValue() {                             \
    QuorvelADevice* d = GuardDevice0();                                                          \
    return d ? (d->*kControls[kind].cache).Current : 1;                                          \
  }                                                                                              \
  QEL_API int32_t QEL_CALL QEL_CameraControl##Name##SetValue(int32_t value) {                    \
    QuorvelADevice* d = GuardDevice0();                                                          \
    return d ? SetValue(d, kControls[kind], value) : 1;                                          \
  }                                                                                              \
  QEL_API int32_t QEL_CALL QEL_CameraControl##Name##GetValue(int32_t* value) {                   \
    if (!value) return -4;                                                                       \
    QuorvelADevice* d = GuardDevice0();                                                          \
    return d ? GetValue(d, kControls[kind], value) : 1;                                          \
  }                                                                                              \
  QEL_API int32_t QEL_CALL QEL_CameraControl##Up() {                                             \
    QuorvelADevice* d = GuardDevice0();                                                          \
    return d ? Step(d, kControls[kind], true) : 1;                                               \
  }                                                                                              \
  QEL_API int32_t QEL_CALL QEL_CameraControl##Down() {                                           \
    QuorvelADevice* d = GuardDevice0();                                                          \
    return d ? Step(d, kControls[kind], false) : 1;                                              \
  }                                                                                              \
  QEL_API int32_t QEL_CALL QEL_CameraControl##Name##Max() {                                      \
    QuorvelADevice* d = GuardDevice0();                                                          \
    return d ? SetLimit(d, kControls[kind], true) : 1;                                           \
  }                                                                                              \
  QEL_API int32_t QEL_CALL QEL_CameraControl##Name##Min() {                                      \
    QuorvelADevice* d = GuardDevice0();                                                          \
    return d ? SetLimit(d, kControls[kind], false) : 1;                                          \
  }

// Name forms the Initial, InitialWithoutParam, SetValue, GetValue, CurrentValue, Max and Min
// exports; Up and Down name the step pair, so QEL_CameraControlZoomIn steps zoom up.
QEL_CAMERA_CONTROL_EXPORTS(Zoom, kZoom, ZoomIn, ZoomOut)
QEL_CAMERA_CONTROL_EXPORTS(Pan, kPan, PanUp, PanDown)
QEL_CAMERA_CONTROL_EXPORTS(Tilt, kTilt, TiltUp, TiltDown)
QEL_CAMERA_CONTROL_EXPORTS(Roll, kRoll, RollUp, RollDown)

/*
 * Builds the two function-pointer tables the page library's dialogs call, filling a slot pair only
 * for a property the camera reports as supported. The callbacks get no context, so each Build call
 * points this file's two globals at its controls and stored values, and every callback reads them;
 * each callback returns 1 while no table has been built. Stored kinds write the remembered value
 * before asking the camera and, on reading, show it over the camera's own. In the VGA build the
 * filled setter slots, and the power-line and low-light slots, are then swapped for register
 * setters.
 */
#include "control_callbacks.h"

#include "build_identity.h"
#include "vga_setters.h"

namespace tandro {
namespace {

// Set by each Build call and never cleared here; callbacks act on whatever the latest build
// pointed them at.
DeviceControls* g_controls = nullptr;
StoredControlValues* g_stored = nullptr;

enum class Group { ProcAmp, CameraControl };
constexpr int kNoSlot = -1;

// Slot indexes the group's array as given; for example (Group::ProcAmp, kGamma) reaches
// g_stored->procAmp[kGamma].
int32_t& StoredSlot(Group group, int slot) {
  return group == Group::ProcAmp ? g_stored->procAmp[slot] : g_stored->cameraControl[slot];
}

// One template per callback kind, over the entry and, for the stored kinds, the remembered slot
// (and the slot of the remembered auto flags where the setting has one).
// Each callback works on a held copy of its entry: the page's thread may call while a re-bind
// releases the camera's filter.
template <int Entry, typename Op>
auto WithEntry(Op op) {
  // The held entry is handed back through Update after op runs, whatever op returned, and op's
  // result is passed on unchanged.
  DeviceControls::HeldEntry held = g_controls->Hold(Entry);
  auto result = op(held.entry);
  g_controls->Update(Entry, held.entry);
  return result;
}

// Reports the camera's own range, step, default, current value and flags, with no remembered value
// involved.
template <int Entry>
int __cdecl PlainGet(int32_t* mn, int32_t* mx, int32_t* st, int32_t* df, int32_t* cur,
                     int32_t* fl) {
  if (!g_controls) return 1;
  return WithEntry<Entry>(
      [&](DeviceControlEntry& e) { return ReadDeviceControl(e, Entry, mn, mx, st, df, cur, fl); });
}

template <int Entry>
int __cdecl PlainSet(int32_t value) {
  if (!g_controls) return 1;
  return WithEntry<Entry>([&](DeviceControlEntry& e) { return SetDeviceControl(e, Entry, value); });
}

// Returns 0 once bound, ignoring the camera read's result. A remembered value replaces *cur and,
// where a flags slot is given, a remembered flag replaces *fl: the camera reads 50, the remembered
// value is 70, so the dialog shows 70.
template <int Entry, Group G, int Slot, int FlagsSlot = kNoSlot>
int __cdecl StoredGet(int32_t* mn, int32_t* mx, int32_t* st, int32_t* df, int32_t* cur,
                      int32_t* fl) {
  if (!g_controls) return 1;
  WithEntry<Entry>(
      [&](DeviceControlEntry& e) { return ReadDeviceControl(e, Entry, mn, mx, st, df, cur, fl); });
  if (StoredSlot(G, Slot) != VALUE_NOT_STORED) *cur = StoredSlot(G, Slot);
  if constexpr (FlagsSlot != kNoSlot) {
    if (StoredSlot(G, FlagsSlot) != VALUE_NOT_STORED) *fl = StoredSlot(G, FlagsSlot);
  }
  return 0;
}

template <int Entry, Group G, int Slot>
int __cdecl StoredSet(int32_t value) {
  if (!g_controls) return 1;
  // Remembered before the camera is asked: kept even when the camera refuses it.
  StoredSlot(G, Slot) = value;
  return WithEntry<Entry>([&](DeviceControlEntry& e) { return SetDeviceControl(e, Entry, value); });
}

// Like StoredSet, the flags are remembered before the camera is asked.
template <int Entry, Group G, int FlagsSlot>
int __cdecl StoredSetFlags(int32_t flags) {
  if (!g_controls) return 1;
  StoredSlot(G, FlagsSlot) = flags;
  return WithEntry<Entry>(
      [&](DeviceControlEntry& e) { return SetDeviceControlFlags(e, Entry, flags); });
}

// Power-line frequency and low-light compensation go to the held source with the stored values
// rather than through a control entry.
int __cdecl GetPowerLine(int32_t* mn, int32_t* mx, int32_t* st, int32_t* df, int32_t* cur,
                         int32_t* fl) {
  if (!g_controls) return 1;
  return GetPowerLineFrequency(g_controls->HeldSource().Get(), *g_stored, mn, mx, st, df, cur, fl);
}

int __cdecl SetPowerLine(int32_t value) {
  if (!g_controls) return 1;
  return SetPowerLineFrequency(g_controls->HeldSource().Get(), *g_stored, value);
}

int __cdecl GetLowLight(int32_t* mn, int32_t* mx, int32_t* st, int32_t* df, int32_t* cur,
                        int32_t* fl) {
  if (!g_controls) return 1;
  return GetLowLightCompensation(g_controls->HeldSource().Get(), *g_stored, mn, mx, st, df, cur,
                                 fl);
}

int __cdecl SetLowLight(int32_t value) {
  if (!g_controls) return 1;
  return SetLowLightCompensation(g_controls->HeldSource().Get(), *g_stored, value);
}

// The VGA build's register setters in the slots of the camera's own controls.
template <int32_t (*Set)(DeviceControls&, StoredControlValues&, int32_t)>
int __cdecl VgaSet(int32_t value) {
  // The register setter receives the whole control set and the stored values; its result becomes
  // the callback's result.
  if (!g_controls) return 1;
  return Set(*g_controls, *g_stored, value);
}

int __cdecl VgaGetPowerLine(int32_t* mn, int32_t* mx, int32_t* st, int32_t* df, int32_t* cur,
                            int32_t* fl) {
  if (!g_controls) return 1;
  return vga::GetPowerLineFrequency(*g_controls, *g_stored, mn, mx, st, df, cur, fl);
}

// Replaces a filled slot only: a property the camera does not offer stays without one.
template <int32_t (*Set)(DeviceControls&, StoredControlValues&, int32_t)>
void Replace(qelp::SetPropertyFn* slot) {
  if (*slot) *slot = &VgaSet<Set>;
}

// Only setters are swapped here; the one getter replaced is power line's, and both power-line
// slots are set unconditionally.
void UseVgaSetters(qelp::ProcAmpCallbacks* t) {
  Replace<vga::SetBrightness>(&t->SetBrightness);
  Replace<vga::SetContrast>(&t->SetContrast);
  Replace<vga::SetHue>(&t->SetHue);
  Replace<vga::SetSaturation>(&t->SetSaturation);
  Replace<vga::SetSharpness>(&t->SetSharpness);
  Replace<vga::SetGamma>(&t->SetGamma);
  Replace<vga::SetWhiteBalance>(&t->SetWhiteBalance);
  Replace<vga::SetWhiteBalanceFlags>(&t->SetWhiteBalanceFlags);
  Replace<vga::SetBacklightCompensation>(&t->SetBacklightCompensation);
  Replace<vga::SetGain>(&t->SetGain);
  t->GetPowerLineFrequency = &VgaGetPowerLine;
  t->SetPowerLineFrequency = &VgaSet<vga::SetPowerLineFrequency>;
}

// Exposure, its flags and roll are swapped only where filled; the low-light setter is replaced
// always and its getter kept.
void UseVgaSetters(qelp::CameraControlCallbacks* t) {
  Replace<vga::SetExposure>(&t->SetExposure);
  Replace<vga::SetExposureFlags>(&t->SetExposureFlags);
  Replace<vga::SetRoll>(&t->SetRoll);
  t->SetLowLightCompensation = &VgaSet<vga::SetLowLightCompensation>;
}

// For ProcAmp settings with no auto flag: the getter and setter share the same remembered slot.
template <int Entry, int Slot>
void FillProcAmp(qelp::GetPropertyFn* get, qelp::SetPropertyFn* set) {
  *get = &StoredGet<Entry, Group::ProcAmp, Slot>;
  *set = &StoredSet<Entry, Group::ProcAmp, Slot>;
}

}  // namespace

// Each entry is held only for the support check, which reports support with 0.
qelp::ProcAmpCallbacks BuildProcAmpCallbacks(DeviceControls& controls,
                                             StoredControlValues& stored) {
  g_controls = &controls;
  g_stored = &stored;
  qelp::ProcAmpCallbacks t = {};
  auto offered = [&](int entry) {
    return IsDeviceControlSupported(controls.Hold(entry).entry, entry) == 0;
  };
  if (offered(kBrightnessEntry))
    FillProcAmp<kBrightnessEntry, kBrightness>(&t.GetBrightness, &t.SetBrightness);
  if (offered(kContrastEntry))
    FillProcAmp<kContrastEntry, kContrast>(&t.GetContrast, &t.SetContrast);
  if (offered(kHueEntry)) FillProcAmp<kHueEntry, kHue>(&t.GetHue, &t.SetHue);
  if (offered(kSaturationEntry))
    FillProcAmp<kSaturationEntry, kSaturation>(&t.GetSaturation, &t.SetSaturation);
  if (offered(kGammaEntry)) FillProcAmp<kGammaEntry, kGamma>(&t.GetGamma, &t.SetGamma);
  // White balance is the one ProcAmp setting with an auto-flag slot, so it also gets the
  // flags-aware getter and a flags setter.
  if (offered(kWhiteBalanceEntry)) {
    t.GetWhiteBalance =
        &StoredGet<kWhiteBalanceEntry, Group::ProcAmp, kWhiteBalance, kWhiteBalanceAuto>;
    t.SetWhiteBalance = &StoredSet<kWhiteBalanceEntry, Group::ProcAmp, kWhiteBalance>;
    t.SetWhiteBalanceFlags =
        &StoredSetFlags<kWhiteBalanceEntry, Group::ProcAmp, kWhiteBalanceAuto>;
  }
  if (offered(kBacklightCompensationEntry))
    FillProcAmp<kBacklightCompensationEntry, kBacklightCompensation>(
        &t.GetBacklightCompensation, &t.SetBacklightCompensation);
  if (offered(kGainEntry)) FillProcAmp<kGainEntry, kGain>(&t.GetGain, &t.SetGain);
  // Colour enable is not remembered: plain callbacks go straight to the camera.
  if (offered(kColorEnableEntry)) {
    t.GetColorEnable = &PlainGet<kColorEnableEntry>;
    t.SetColorEnable = &PlainSet<kColorEnableEntry>;
  }
  if (offered(kSharpnessEntry))
    FillProcAmp<kSharpnessEntry, kSharpness>(&t.GetSharpness, &t.SetSharpness);
  // Filled whether or not the camera offers the property; the callbacks themselves deal with that.
  t.GetPowerLineFrequency = &GetPowerLine;
  t.SetPowerLineFrequency = &SetPowerLine;
  // Runs after the table is filled, so only the setters of offered properties are replaced.
  if constexpr (kVgaBuild) UseVgaSetters(&t);
  return t;
}

qelp::CameraControlCallbacks BuildCameraControlCallbacks(DeviceControls& controls,
                                                         StoredControlValues& stored) {
  g_controls = &controls;
  g_stored = &stored;
  qelp::CameraControlCallbacks t = {};
  auto offered = [&](int entry) {
    return IsDeviceControlSupported(controls.Hold(entry).entry, entry) == 0;
  };
  // Zoom, focus, iris, pan and tilt are not remembered; exposure has a value and auto-flag slot,
  // roll a value only.
  if (offered(kZoomEntry)) {
    t.GetZoom = &PlainGet<kZoomEntry>;
    t.SetZoom = &PlainSet<kZoomEntry>;
  }
  if (offered(kFocusEntry)) {
    t.GetCameraFocus = &PlainGet<kFocusEntry>;
    t.SetCameraFocus = &PlainSet<kFocusEntry>;
  }
  if (offered(kExposureEntry)) {
    t.GetExposure = &StoredGet<kExposureEntry, Group::CameraControl, kExposure, kExposureAuto>;
    t.SetExposure = &StoredSet<kExposureEntry, Group::CameraControl, kExposure>;
    t.SetExposureFlags = &StoredSetFlags<kExposureEntry, Group::CameraControl, kExposureAuto>;
  }
  if (offered(kIrisEntry)) {
    t.GetIris = &PlainGet<kIrisEntry>;
    t.SetIris = &PlainSet<kIrisEntry>;
  }
  if (offered(kPanEntry)) {
    t.GetPan = &PlainGet<kPanEntry>;
    t.SetPan = &PlainSet<kPanEntry>;
  }
  if (offered(kTiltEntry)) {
    t.GetTilt = &PlainGet<kTiltEntry>;
    t.SetTilt = &PlainSet<kTiltEntry>;
  }
  if (offered(kRollEntry)) {
    t.GetRoll = &StoredGet<kRollEntry, Group::CameraControl, kRoll>;
    t.SetRoll = &StoredSet<kRollEntry, Group::CameraControl, kRoll>;
  }
  // Filled whether or not the camera offers low-light compensation.
  t.GetLowLightCompensation = &GetLowLight;
  t.SetLowLightCompensation = &SetLowLight;
  if constexpr (kVgaBuild) UseVgaSetters(&t);
  return t;
}

}  // namespace tandro

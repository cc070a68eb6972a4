// What the virtual camera's property pages and QELPropertyPage.dll share: the value record a
// property getter fills, the two callback tables the filter fills (a null slot: the camera does not
// offer that operation), one capture-format entry, and the twelve exports (cdecl, plain names;
// every one returns 0). All exports and callbacks run on the thread that owns the parent window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace qelp {

// Filled by a get callback. flags: 1 = automatic, 2 = manual.
struct PropertyRange {
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t step = 0;
  int32_t defaultValue = 0;
  int32_t current = 0;
  int32_t flags = 0;
};

constexpr int32_t kFlagsAuto = 1;
constexpr int32_t kFlagsManual = 2;

// Callback kinds. The library never reads their results.
using GetPropertyFn = int(__cdecl*)(int32_t* minimum, int32_t* maximum, int32_t* step,
                                    int32_t* defaultValue, int32_t* current, int32_t* flags);
using SetPropertyFn = int(__cdecl*)(int32_t value);
using SetFlagsFn = int(__cdecl*)(int32_t flags);
using GetDefaultFlagsFn = int(__cdecl*)(int32_t* flags);
// Called with 1 at the end of a dialog's Default button.
using NotifyFn = int(__cdecl*)(int32_t code);

// 25 slots, in this order (Sharpness before Gamma).
struct ProcAmpCallbacks {
  GetPropertyFn GetBrightness;
  SetPropertyFn SetBrightness;
  GetPropertyFn GetContrast;
  SetPropertyFn SetContrast;
  GetPropertyFn GetHue;
  SetPropertyFn SetHue;
  GetPropertyFn GetSaturation;
  SetPropertyFn SetSaturation;
  GetPropertyFn GetSharpness;
  SetPropertyFn SetSharpness;
  GetPropertyFn GetGamma;
  SetPropertyFn SetGamma;
  GetPropertyFn GetWhiteBalance;
  SetPropertyFn SetWhiteBalance;
  SetFlagsFn SetWhiteBalanceFlags;
  GetDefaultFlagsFn GetWhiteBalanceDefaultFlags;
  GetPropertyFn GetBacklightCompensation;
  SetPropertyFn SetBacklightCompensation;
  GetPropertyFn GetGain;
  SetPropertyFn SetGain;
  GetPropertyFn GetColorEnable;
  SetPropertyFn SetColorEnable;
  // current: 1 = 50 Hz, 2 = 60 Hz.
  GetPropertyFn GetPowerLineFrequency;
  SetPropertyFn SetPowerLineFrequency;
  NotifyFn NotifyDefault;
};
static_assert(sizeof(ProcAmpCallbacks) == 25 * sizeof(void*), "25 slots");

// 21 slots, in this order.
struct CameraControlCallbacks {
  GetPropertyFn GetZoom;
  SetPropertyFn SetZoom;
  GetPropertyFn GetCameraFocus;
  SetPropertyFn SetCameraFocus;
  SetFlagsFn SetCameraFocusFlags;
  GetDefaultFlagsFn GetCameraFocusDefaultFlags;
  GetPropertyFn GetExposure;
  SetPropertyFn SetExposure;
  SetFlagsFn SetExposureFlags;
  GetDefaultFlagsFn GetExposureDefaultFlags;
  GetPropertyFn GetIris;
  SetPropertyFn SetIris;
  GetPropertyFn GetPan;
  SetPropertyFn SetPan;
  GetPropertyFn GetTilt;
  SetPropertyFn SetTilt;
  GetPropertyFn GetRoll;
  SetPropertyFn SetRoll;
  // current: 0 = off, 1 = on.
  GetPropertyFn GetLowLightCompensation;
  SetPropertyFn SetLowLightCompensation;
  NotifyFn NotifyDefault;
};
static_assert(sizeof(CameraControlCallbacks) == 21 * sizeof(void*), "21 slots");

// Format names are at most this many characters; a name buffer holds one more (the terminator).
constexpr size_t kFormatNameChars = 7;

// One capture format of the capture-format dialog. Intervals in 100 ns units; intervalA is shown
// first (spin position 0), intervalB is the alternative (position 1).
struct OutputSizeEntry {
  std::wstring name;
  int32_t width = 0;
  int32_t height = 0;
  int64_t intervalB = 0;
  int64_t intervalA = 0;
};

}  // namespace qelp

// The exports, for a caller that links against the library or declares its pointer types.
extern "C" {
int __cdecl QELP_CreateDialog_ProcAmp(HWND parent, const qelp::ProcAmpCallbacks* callbacks);
int __cdecl QELP_DestroyDialog_ProcAmp();
int __cdecl QELP_CreateDialog_CameraControl(HWND parent,
                                            const qelp::CameraControlCallbacks* callbacks);
int __cdecl QELP_DestroyDialog_CameraControl();
int __cdecl QELP_CreateDialog_VideoCapturePin(HWND parent);
int __cdecl QELP_DestroyDialog_VideoCapturePin();
// A null name is stored as empty text.
int __cdecl QELP_CVideoCapturePin_AddOutputSize(const wchar_t* name, int32_t width, int32_t height,
                                                int64_t intervalB, int64_t intervalA);
int __cdecl QELP_CVideoCapturePin_AssignCombo();
// name holds at least kFormatNameChars + 1 characters; a longer name is cut to fit. Without a
// selected name and size, or without a dialog, the outputs are left as they were.
int __cdecl QELP_CVideoCapturePin_GetOutputSize(wchar_t* name, int32_t* width, int32_t* height);
int __cdecl QELP_CVideoCapturePin_SetCurSel(const wchar_t* name, int32_t width, int32_t height);
int __cdecl QELP_CVideoCapturePin_SetCurrentFormatFrameInterval(int64_t intervalB,
                                                                int64_t intervalA);
// Stores 0 when intervalA is chosen, 1 when intervalB is.
int __cdecl QELP_CVideoCapturePin_GetFrameIntervalIdx(int32_t* index);
}

// The physical camera's image and camera properties, one DeviceControlEntry per property of its
// IAMVideoProcAmp or IAMCameraControl, and the four operations over an entry. The entries belong
// to whoever binds the physical camera; they point at its source filter, of which the controls
// hold one reference while it is bound, and callers on other threads (the page callbacks) take a
// reference of their own under the controls' lock, so a re-bind never releases a filter in use.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <array>
#include <cstdint>
#include <mutex>

#include "com_ptr.h"

namespace tandro {

enum class ControlInterface { ProcAmp, CameraControl };

struct DeviceControlEntry {
  IBaseFilter* filter = nullptr;  // the physical source filter; not owned
  int32_t flags = 2;              // flags every Set passes: 1 auto, 2 manual
  int32_t value = 0;              // last value set or read through the entry
  bool valueKnown = false;        // value came from the camera or a Set, not from the start
};

// Entry indexes, in the entries' order.
enum DeviceControlIndex {
  kBrightnessEntry,
  kContrastEntry,
  kHueEntry,
  kSaturationEntry,
  kSharpnessEntry,
  kGammaEntry,
  kWhiteBalanceEntry,
  kBacklightCompensationEntry,
  kGainEntry,
  kColorEnableEntry,
  kZoomEntry,
  kFocusEntry,
  kExposureEntry,
  kIrisEntry,
  kPanEntry,
  kTiltEntry,
  kRollEntry,
  kDeviceControlCount
};

struct DeviceControlInfo {
  ControlInterface iface;
  long property;  // VideoProcAmpProperty or CameraControlProperty
};
const DeviceControlInfo& DeviceControlOf(int index);

class DeviceControls {
 public:
  // Points every entry at the source (null: no camera bound) and holds a reference to it. Flags
  // and values stay as they are.
  void Bind(IBaseFilter* source);
  IBaseFilter* Source() const { return entries_[0].filter; }
  // The bound source with a reference of the caller's own, taken under the controls' lock.
  qel::dshow::ComPtr<IBaseFilter> HeldSource() const;
  // A copy of one entry whose filter `source` keeps alive while the copy is used; Update writes
  // the copy's flags and value back (the filter stays what the controls are bound to).
  struct HeldEntry {
    qel::dshow::ComPtr<IBaseFilter> source;
    DeviceControlEntry entry;
  };
  HeldEntry Hold(int index) const;
  void Update(int index, const DeviceControlEntry& entry);
  DeviceControlEntry& operator[](int index) { return entries_[static_cast<size_t>(index)]; }
  const DeviceControlEntry& operator[](int index) const {
    return entries_[static_cast<size_t>(index)];
  }

 private:
  mutable std::mutex mutex_;
  qel::dshow::ComPtr<IBaseFilter> source_;
  std::array<DeviceControlEntry, kDeviceControlCount> entries_{};
};

// 0 when the range was read into the six outputs, 1 otherwise. Without a filter or interface
// the outputs stay as they were; a failed GetRange sets all six to 0. When Get fails after a good
// GetRange, the current value is the default and the flags manual (2). The entry's last value
// becomes the reported current value.
int32_t ReadDeviceControl(DeviceControlEntry& entry, int index, int32_t* min, int32_t* max,
                          int32_t* step, int32_t* def, int32_t* current, int32_t* flags);
// 0 when the camera offers the property, 1 when it does not (or no filter is bound).
int32_t IsDeviceControlSupported(const DeviceControlEntry& entry, int index);
// The result of Set(property, value, entry flags); 1 without a filter; the QueryInterface result
// when the filter lacks the interface. The value becomes the entry's last value.
HRESULT SetDeviceControl(DeviceControlEntry& entry, int index, int32_t value);
// Makes the flags the entry's flags (also without a filter) and sends them with the property's
// current value: the camera's own (Get), else the entry's last known value, else the range's
// default; nothing is sent when none can be had. 0, or 1 without a filter.
int32_t SetDeviceControlFlags(DeviceControlEntry& entry, int index, int32_t flags);

}  // namespace tandro

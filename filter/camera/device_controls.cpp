/*
 * Reads and writes camera image and lens properties by index through one of two DirectShow
 * interfaces. kControls maps an index to its interface and property, and Control queries just that
 * interface from a filter. The free functions read, test and set a property through an entry's
 * filter, recording the last value in the entry. DeviceControls keeps the bound source and one
 * entry per control under a mutex; Hold hands out a copy carrying its own reference to the source,
 * and Update writes back only what the free functions changed.
 */
#include "device_controls.h"

#include "com_ptr.h"

namespace tandro {
namespace {

using qel::dshow::ComPtr;

// There are ten ProcAmp entries followed by seven CameraControl ones. Callers must pass an index
// from 0 to kDeviceControlCount - 1, because nothing here checks it.
constexpr DeviceControlInfo kControls[kDeviceControlCount] = {
    {ControlInterface::ProcAmp, VideoProcAmp_Brightness},
    {ControlInterface::ProcAmp, VideoProcAmp_Contrast},
    {ControlInterface::ProcAmp, VideoProcAmp_Hue},
    {ControlInterface::ProcAmp, VideoProcAmp_Saturation},
    {ControlInterface::ProcAmp, VideoProcAmp_Sharpness},
    {ControlInterface::ProcAmp, VideoProcAmp_Gamma},
    {ControlInterface::ProcAmp, VideoProcAmp_WhiteBalance},
    {ControlInterface::ProcAmp, VideoProcAmp_BacklightCompensation},
    {ControlInterface::ProcAmp, VideoProcAmp_Gain},
    {ControlInterface::ProcAmp, VideoProcAmp_ColorEnable},
    {ControlInterface::CameraControl, CameraControl_Zoom},
    {ControlInterface::CameraControl, CameraControl_Focus},
    {ControlInterface::CameraControl, CameraControl_Exposure},
    {ControlInterface::CameraControl, CameraControl_Iris},
    {ControlInterface::CameraControl, CameraControl_Pan},
    {ControlInterface::CameraControl, CameraControl_Tilt},
    {ControlInterface::CameraControl, CameraControl_Roll},
};

// IAMVideoProcAmp and IAMCameraControl have the same methods; one small view serves both.
class Control {
 public:
  Control(IBaseFilter* filter, int index) : info_(kControls[index]) {
    if (!filter) {
      result_ = E_POINTER;
      return;
    }
    // Only this entry's interface is queried and the other pointer stays empty. GetRange, Get and
    // Set choose by whichever one is set, so they may be called only after a successful result.
    result_ = info_.iface == ControlInterface::ProcAmp
                  ? filter->QueryInterface(IID_IAMVideoProcAmp, procAmp_.PutVoid())
                  : filter->QueryInterface(IID_IAMCameraControl, cameraControl_.PutVoid());
  }
  HRESULT Result() const { return result_; }
  explicit operator bool() const { return SUCCEEDED(result_); }

  HRESULT GetRange(long* min, long* max, long* step, long* def, long* caps) {
    return procAmp_ ? procAmp_->GetRange(info_.property, min, max, step, def, caps)
                    : cameraControl_->GetRange(info_.property, min, max, step, def, caps);
  }
  HRESULT Get(long* value, long* flags) {
    return procAmp_ ? procAmp_->Get(info_.property, value, flags)
                    : cameraControl_->Get(info_.property, value, flags);
  }
  HRESULT Set(long value, long flags) {
    return procAmp_ ? procAmp_->Set(info_.property, value, flags)
                    : cameraControl_->Set(info_.property, value, flags);
  }

 private:
  const DeviceControlInfo& info_;
  ComPtr<IAMVideoProcAmp> procAmp_;
  ComPtr<IAMCameraControl> cameraControl_;
  HRESULT result_ = E_FAIL;
};

}  // namespace

const DeviceControlInfo& DeviceControlOf(int index) { return kControls[index]; }

void DeviceControls::Bind(IBaseFilter* source) {
  // Because it is declared before the lock, the old source is released only after the mutex is
  // unlocked.
  ComPtr<IBaseFilter> previous;
  std::lock_guard<std::mutex> lock(mutex_);
  previous = std::move(source_);
  source_ = ComPtr<IBaseFilter>(source);
  for (DeviceControlEntry& e : entries_) e.filter = source;
}

ComPtr<IBaseFilter> DeviceControls::HeldSource() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return source_;
}

DeviceControls::HeldEntry DeviceControls::Hold(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The copy's filter points at the held reference, so the filter stays alive while the caller
  // uses the copy without the lock.
  HeldEntry held{source_, entries_[static_cast<size_t>(index)]};
  held.entry.filter = held.source.Get();
  return held;
}

void DeviceControls::Update(int index, const DeviceControlEntry& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  DeviceControlEntry& e = entries_[static_cast<size_t>(index)];
  // The filter is not copied back, so a held entry never replaces the bound source.
  e.flags = entry.flags;
  e.value = entry.value;
  e.valueKnown = entry.valueKnown;
}

int32_t ReadDeviceControl(DeviceControlEntry& entry, int index, int32_t* min, int32_t* max,
                          int32_t* step, int32_t* def, int32_t* current, int32_t* flags) {
  Control control(entry.filter, index);
  // Returns 0 on success and 1 on failure; when the interface is missing, the outputs are left as
  // they were.
  if (!control) return 1;
  long rMin = 0, rMax = 0, rStep = 0, rDef = 0, caps = 0;
  if (FAILED(control.GetRange(&rMin, &rMax, &rStep, &rDef, &caps))) {
    *min = *max = *step = *def = *current = *flags = 0;
    return 1;
  }
  long value = 0, valueFlags = 0;
  if (FAILED(control.Get(&value, &valueFlags))) {
    // Nothing was read: report what the camera starts with rather than a made-up zero.
    value = rDef;
    // With no current value, the default is reported together with flags 2.
    valueFlags = 2;
  }
  *min = static_cast<int32_t>(rMin);
  *max = static_cast<int32_t>(rMax);
  *step = static_cast<int32_t>(rStep);
  *def = static_cast<int32_t>(rDef);
  *current = static_cast<int32_t>(value);
  *flags = static_cast<int32_t>(valueFlags);
  // Only the value is recorded; the entry's flags stay as they were set.
  entry.value = static_cast<int32_t>(value);
  entry.valueKnown = true;
  return 0;
}

int32_t IsDeviceControlSupported(const DeviceControlEntry& entry, int index) {
  Control control(entry.filter, index);
  if (!control) return 1;
  long min, max, step, def, caps;
  return SUCCEEDED(control.GetRange(&min, &max, &step, &def, &caps)) ? 0 : 1;
}

HRESULT SetDeviceControl(DeviceControlEntry& entry, int index, int32_t value) {
  if (!entry.filter) return 1;
  Control control(entry.filter, index);
  if (!control) return control.Result();
  // The value is recorded before Set, whether or not Set succeeds, and is sent with the entry's
  // stored flags.
  entry.value = value;
  entry.valueKnown = true;
  return control.Set(value, entry.flags);
}

int32_t SetDeviceControlFlags(DeviceControlEntry& entry, int index, int32_t flags) {
  // The flags are stored first, so a later SetDeviceControl uses them even when no filter is bound
  // yet. The result is 0 whenever a filter is bound.
  entry.flags = flags;
  if (!entry.filter) return 1;
  Control control(entry.filter, index);
  if (!control) return 0;
  // The value that goes with the new flags is the one the property holds now; a value the entry
  // never saw would briefly set the property to it.
  long value = 0, currentFlags = 0;
  if (SUCCEEDED(control.Get(&value, &currentFlags))) {
    entry.value = static_cast<int32_t>(value);
    entry.valueKnown = true;
  } else if (!entry.valueKnown) {
    long min, max, step, def, caps;
    if (FAILED(control.GetRange(&min, &max, &step, &def, &caps))) return 0;
    entry.value = static_cast<int32_t>(def);
    entry.valueKnown = true;
  }
  control.Set(entry.value, flags);
  return 0;
}

}  // namespace tandro

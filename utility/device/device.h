// One camera of the device pool: its capture filter, the kind of driver that serves it and the
// two paths to the controller's registers (the UVC extension unit through IKsControl, the vendor
// driver's property set through IKsPropertySet). Both paths hold the register port's named lock
// across each address and value pair, so no thread or process interleaves on a camera's port.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdint>
#include <string>

#include "com_ptr.h"

namespace qel::utility {

class QuorvelAPool;

// Driver of a camera, from its Enum key's Service value.
enum DriverType : int32_t {
  kDriverUsbVideo = 0,  // inbox USB video class driver: the extension unit
  kDriverVendor = 1,    // the maker's driver ("usbqel", "Ruvanta"): its property set
  kDriverOther = 2,     // no register access; every access reports 1
};

DriverType DriverTypeFromService(const std::wstring& service);

struct CameraControlCache {
  int32_t Min = 0, Max = 0, Step = 0, Current = 0, Flags = 0;
};

// {1B593E4F-F836-4256-8BB3-1F11CD246B6A}: the vendor driver's register property set.
inline constexpr GUID kVendorRegisterSet = {
    0x1b593e4f, 0xf836, 0x4256, {0x8b, 0xb3, 0x1f, 0x11, 0xcd, 0x24, 0x6b, 0x6a}};
// {46394292-0CD1-4AE3-8783-3133F9EAAA3B}: the vendor driver's camera-control set.
inline constexpr GUID kVendorControlSet = {
    0x46394292, 0x0cd1, 0x4ae3, {0x87, 0x83, 0x31, 0x33, 0xf9, 0xea, 0xaa, 0x3b}};

class QuorvelADevice {
 public:
  QuorvelADevice(IBaseFilter* filter, int32_t driverType, QuorvelAPool* pool);
  ~QuorvelADevice();
  QuorvelADevice(const QuorvelADevice&) = delete;
  QuorvelADevice& operator=(const QuorvelADevice&) = delete;

  // By driver type, then the access pause. Results: S_OK, the failing call's HRESULT, or 1 for
  // driver type 2 and a device without a filter (value untouched then).
  HRESULT ReadRegister(uint32_t address, uint32_t* value);
  HRESULT WriteRegister(uint32_t address, uint32_t value);

  // Extension unit: a failed read sets *value to 0xFFFFFFFF.
  HRESULT ReadRegisterXU(uint32_t address, uint32_t* value);
  HRESULT WriteRegisterXU(uint32_t address, uint32_t value);
  // Vendor property set, under the pool's vendor lock: a failed read leaves *value untouched.
  HRESULT ReadRegisterVendor(uint32_t address, uint32_t* value);
  HRESULT WriteRegisterVendor(uint32_t address, uint32_t value);
  HRESULT ReadControlVendor(uint32_t control, int32_t* value);
  HRESULT WriteControlVendor(uint32_t control, int32_t value);

  // Rebinding (the pool's rescan): the filter and driver type are replaced, filter may be null.
  void Rebind(IBaseFilter* filter, int32_t driverType);

  IBaseFilter* Filter() const { return m_pFilter.Get(); }

  CameraControlCache m_Zoom, m_Pan, m_Tilt, m_Roll;
  // One bit per cache above (zoom bit 0 ... roll bit 3): set once an initialising export read
  // that control's range, cleared when it failed and when the device is rebound.
  uint32_t m_cacheFilled = 0;
  std::wstring m_strDevicePath;
  int32_t m_nVID = 0, m_nPID = 0;
  dshow::ComPtr<IAMCameraControl> m_pCameraControl;
  int32_t m_nAccessDelay = 0;
  QuorvelAPool* m_pPool;
  int32_t m_nDriverType;
  int32_t m_nDspType = 0;

 private:
  HRESULT VendorRead(const GUID& set, uint32_t address, uint32_t* value);
  HRESULT VendorWrite(const GUID& set, uint32_t address, uint32_t value);

  dshow::ComPtr<IBaseFilter> m_pFilter;
};

}  // namespace qel::utility

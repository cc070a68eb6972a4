// The filter's own COM interfaces, used by its property pages inside the same module. Methods are
// in their vtable order after IUnknown; every method returns S_OK.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "build_identity.h"
#include "format_record.h"

namespace tandro {

// Each IID is a reference into kIdentity, so the interface IDs these names stand for are whatever
// that build identity holds.
inline constexpr const IID& IID_IFilterEffects = kIdentity.filterEffects;
inline constexpr const IID& IID_IDeviceName = kIdentity.deviceName;
inline constexpr const IID& IID_ISnapshotControl = kIdentity.snapshotControl;
inline constexpr const IID& IID_IPinSettings = kIdentity.pinSettings;

struct IFilterEffects : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ShowDevicePropertyPage(HWND owner) = 0;
  // The methods pass plain C++ objects such as std::wstring, which only works when the caller and
  // the object share one C++ runtime and its type layouts.
  virtual HRESULT STDMETHODCALLTYPE GetDeviceName(std::wstring* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMirror(int32_t mirror) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFlip(int32_t flip) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMirror(int32_t* mirror) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFlip(int32_t* flip) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRGBGain(uint8_t red, uint8_t green, uint8_t blue) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRGBGain(uint8_t* red, uint8_t* green, uint8_t* blue) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWhiteBalanceEnable(int32_t enable) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWhiteBalanceEnable(int32_t* enable) = 0;
};

// All four interfaces declare a GetDeviceName with the same signature, so a page can read the
// device name through whichever interface it holds.
struct IDeviceName : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDeviceName(std::wstring* name) = 0;
};

struct ISnapshotControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDeviceName(std::wstring* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE RequestSnapshot() = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenSnapshotFolder() = 0;
  virtual HRESULT STDMETHODCALLTYPE MaxSnapshot() = 0;
  virtual HRESULT STDMETHODCALLTYPE StillSnapshot() = 0;
  // The resize type goes across as a plain int32_t; this interface gives its numbers no meaning of
  // their own.
  virtual HRESULT STDMETHODCALLTYPE SetResizeType(int32_t type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResizeType(int32_t* type) = 0;
};

struct IPinSettings : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDeviceName(std::wstring* name) = 0;
  // The list and the current size come back through caller-owned outputs; SelectFormat and
  // GetFormatCount deal in int32_t indexes and counts.
  virtual HRESULT STDMETHODCALLTYPE GetFormatList(std::vector<FormatRecord>* list) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentSize(int32_t* width, int32_t* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE SelectFormat(int32_t index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRgb32Flag(int32_t* flag) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFormatCount(int32_t* count) = 0;
};

}  // namespace tandro

// The property bag of a device moniker: the values of the device's "#GLOBAL\Device Parameters" key,
// read from the registry at each call as Windows' own bag does (a key that has gone fails the read).
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <atomic>
#include <string>

#include "module_state.h"

namespace qel::simdevenum {

class DevicePropertyBag final : public IPropertyBag {
 public:
  explicit DevicePropertyBag(std::wstring hklmPath) : m_path(std::move(hklmPath)) {}

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override;
  // IPropertyBag
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
  STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override;

 private:
  ~DevicePropertyBag() = default;
  std::atomic<ULONG> m_refs{1};
  std::wstring m_path;
  ModuleRef m_moduleRef;
};

}  // namespace qel::simdevenum

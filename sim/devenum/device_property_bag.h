// The property bag of a device moniker: the values of the device's "#GLOBAL\Device Parameters" key,
// read from the registry at each call as Windows' own bag does (a key that has gone fails the read).
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <string>

#include "com_unknown.h"
#include "module_state.h"

namespace qel::simdevenum {

class DevicePropertyBag final : public qel::dshow::ComObject<IPropertyBag> {
 public:
  explicit DevicePropertyBag(std::wstring hklmPath) : m_path(std::move(hklmPath)) {}

  // IPropertyBag
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
  STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override;

 private:
  ~DevicePropertyBag() override = default;
  std::wstring m_path;
  ModuleRef m_moduleRef;
};

}  // namespace qel::simdevenum

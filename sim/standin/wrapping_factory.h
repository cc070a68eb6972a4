// Class factory of a stand-in: each instance wraps a fresh instance of the system's object.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <utility>

#include "com_ptr.h"
#include "com_unknown.h"
#include "standin_module.h"

namespace qel::standin {

// Wrapper is a COM object constructed from ComPtr<Interface> (the system's instance) that exposes
// Interface itself.
template <class Interface, class Wrapper>
class WrappingFactory final : public qel::dshow::ComObject<IClassFactory> {
 public:
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    using qel::dshow::ComPtr;
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    GetClassObjectFn original = OriginalGetClassObject();
    if (!original) return CLASS_E_CLASSNOTAVAILABLE;
    ComPtr<IClassFactory> systemFactory;
    HRESULT hr =
        original(kStandInServer.clsid, __uuidof(IClassFactory), systemFactory.PutVoid());
    if (FAILED(hr)) return hr;
    ComPtr<Interface> system;
    hr = systemFactory->CreateInstance(nullptr, __uuidof(Interface), system.PutVoid());
    if (FAILED(hr)) return hr;
    auto ours = ComPtr<Interface>::Attach(new Wrapper(std::move(system)));
    return ours->QueryInterface(riid, ppv);
  }

  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock)
      AddModuleRef();
    else
      ReleaseModuleRef();
    return S_OK;
  }

 private:
  ~WrappingFactory() override = default;
  ModuleRef m_moduleRef;
};

}  // namespace qel::standin

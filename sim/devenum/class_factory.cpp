#include "class_factory.h"

#include <strmif.h>
#include <uuids.h>
#include <wrl/client.h>

#include "create_dev_enum.h"

using Microsoft::WRL::ComPtr;

namespace qel::simdevenum {

STDMETHODIMP DevEnumFactory::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IClassFactory) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) DevEnumFactory::Release() {
  ULONG n = --m_refs;
  if (n == 0) delete this;
  return n;
}

STDMETHODIMP DevEnumFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  GetClassObjectFn original = OriginalGetClassObject();
  if (!original) return CLASS_E_CLASSNOTAVAILABLE;
  ComPtr<IClassFactory> wineFactory;
  HRESULT hr = original(CLSID_SystemDeviceEnum, IID_PPV_ARGS(&wineFactory));
  if (FAILED(hr)) return hr;
  ComPtr<ICreateDevEnum> wine;
  hr = wineFactory->CreateInstance(nullptr, IID_PPV_ARGS(&wine));
  if (FAILED(hr)) return hr;
  ComPtr<ICreateDevEnum> ours;
  ours.Attach(new CreateDevEnum(std::move(wine)));
  return ours->QueryInterface(riid, ppv);
}

STDMETHODIMP DevEnumFactory::LockServer(BOOL lock) {
  if (lock)
    AddModuleRef();
  else
    ReleaseModuleRef();
  return S_OK;
}

}  // namespace qel::simdevenum

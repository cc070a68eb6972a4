#include "class_factory.h"

#include <strmif.h>
#include <uuids.h>

#include "create_dev_enum.h"

using qel::dshow::ComPtr;

namespace qel::simdevenum {

STDMETHODIMP DevEnumFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Aggregation is refused before anything is created.
  if (outer) return CLASS_E_NOAGGREGATION;
  GetClassObjectFn original = OriginalGetClassObject();
  if (!original) return CLASS_E_CLASSNOTAVAILABLE;
  ComPtr<IClassFactory> wineFactory;
  HRESULT hr = original(CLSID_SystemDeviceEnum, __uuidof(IClassFactory), wineFactory.PutVoid());
  // Failures from the original factory or from creating Wine's enumerator are returned unchanged.
  if (FAILED(hr)) return hr;
  ComPtr<ICreateDevEnum> wine;
  hr = wineFactory->CreateInstance(nullptr, __uuidof(ICreateDevEnum), wine.PutVoid());
  if (FAILED(hr)) return hr;
  auto ours = ComPtr<ICreateDevEnum>::Attach(new CreateDevEnum(std::move(wine)));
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

/*
 * Creates capture graph builders that wrap Wine's own. Each CreateInstance asks the original
 * class-object entry point for Wine's CaptureGraphBuilder2 factory, makes a fresh builder through
 * it and wraps that in CaptureGraphBuilder before querying the requested interface; aggregation is
 * refused.
 */
#include "builder_factory.h"

#include <strmif.h>
#include <uuids.h>

#include "capture_graph_builder.h"
#include "com_ptr.h"

using qel::dshow::ComPtr;

namespace qel::simcapgraph {

STDMETHODIMP BuilderFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // Without the original entry point there is no inner builder to wrap, so the class is reported
  // unavailable.
  GetClassObjectFn original = OriginalGetClassObject();
  if (!original) return CLASS_E_CLASSNOTAVAILABLE;
  ComPtr<IClassFactory> wineFactory;
  HRESULT hr = original(CLSID_CaptureGraphBuilder2, __uuidof(IClassFactory), wineFactory.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<ICaptureGraphBuilder2> wine;
  hr = wineFactory->CreateInstance(nullptr, __uuidof(ICaptureGraphBuilder2), wine.PutVoid());
  if (FAILED(hr)) return hr;
  auto ours = ComPtr<ICaptureGraphBuilder2>::Attach(new CaptureGraphBuilder(std::move(wine)));
  return ours->QueryInterface(riid, ppv);
}

STDMETHODIMP BuilderFactory::LockServer(BOOL lock) {
  if (lock)
    AddModuleRef();
  else
    ReleaseModuleRef();
  return S_OK;
}

}  // namespace qel::simcapgraph

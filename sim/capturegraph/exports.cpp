// The DLL's COM entry points. CLSID_CaptureGraphBuilder2 is ours (wrapping Wine's builder); every
// other class this DLL is asked for is the original module's.
#include <windows.h>
#include <strmif.h>
#include <uuids.h>

#include "builder_factory.h"
#include "module_state.h"

using namespace qel::simcapgraph;

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid == CLSID_CaptureGraphBuilder2) {
    auto* factory = new BuilderFactory();
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
  }
  GetClassObjectFn original = OriginalGetClassObject();
  return original ? original(clsid, riid, ppv) : CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return ModuleRefCount() == 0 ? S_OK : S_FALSE; }

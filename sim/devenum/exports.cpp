// The DLL's COM entry points. CLSID_SystemDeviceEnum is ours; any other class this DLL is asked for
// is Wine's enumerator module's.
#include <windows.h>
#include <strmif.h>
#include <uuids.h>

#include "class_factory.h"
#include "module_state.h"

using namespace qel::simdevenum;

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid == CLSID_SystemDeviceEnum) {
    auto* factory = new DevEnumFactory();
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
  }
  GetClassObjectFn original = OriginalGetClassObject();
  return original ? original(clsid, riid, ppv) : CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return ModuleRefCount() == 0 ? S_OK : S_FALSE; }

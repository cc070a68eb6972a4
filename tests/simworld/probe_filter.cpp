// The probe filter DLL (see probe_ids.h). It has no pins: only binding and Load are looked at.
#include <windows.h>
#include <olectl.h>
#include <oleauto.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <atomic>
#include <string>

#include "com_ptr.h"
#include "com_unknown.h"
#include "probe_ids.h"

using qel::dshow::ComPtr;
using namespace simworld;

// __ImageBase is this DLL's own module, so GetModuleFileNameW gives the DLL's path rather than the
// loading program's.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// Counts live filters plus server locks; DllCanUnloadNow allows unloading only at zero.
std::atomic<long> g_objects{0};

// A filter with no pins whose state is always stopped; its only state is m_loaded, which
// QueryFilterInfo reports as the filter name.
class ProbeFilter final : public qel::dshow::ComObject<IBaseFilter, IPersistPropertyBag> {
 public:
  ProbeFilter() { ++g_objects; }

  STDMETHODIMP GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = kProbeFilterClsid;
    return S_OK;
  }
  STDMETHODIMP Stop() override { return S_OK; }
  STDMETHODIMP Pause() override { return S_OK; }
  STDMETHODIMP Run(REFERENCE_TIME) override { return S_OK; }
  STDMETHODIMP GetState(DWORD, FILTER_STATE* s) override {
    if (!s) return E_POINTER;
    *s = State_Stopped;
    return S_OK;
  }
  STDMETHODIMP SetSyncSource(IReferenceClock*) override { return S_OK; }
  STDMETHODIMP GetSyncSource(IReferenceClock** c) override {
    if (!c) return E_POINTER;
    *c = nullptr;
    return S_OK;
  }
  STDMETHODIMP EnumPins(IEnumPins**) override { return E_NOTIMPL; }
  STDMETHODIMP FindPin(LPCWSTR, IPin** p) override {
    if (p) *p = nullptr;
    return VFW_E_NOT_FOUND;
  }
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override {
    if (!info) return E_POINTER;
    // lstrcpynW truncates to MAX_FILTER_NAME characters, terminator included; pGraph is null
    // because JoinFilterGraph keeps no graph.
    lstrcpynW(info->achName, m_loaded.c_str(), MAX_FILTER_NAME);
    info->pGraph = nullptr;
    return S_OK;
  }
  STDMETHODIMP JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }
  STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  STDMETHODIMP InitNew() override { return S_OK; }
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override {
    if (!bag) return E_POINTER;
    VARIANT v;
    VariantInit(&v);
    // Setting VT_BSTR asks the bag for the value as a string.
    V_VT(&v) = VT_BSTR;
    // A software source's bag has no DevicePath: loading still succeeds, as for a virtual camera.
    HRESULT hr = bag->Read(L"DevicePath", &v, log);
    // A failed read or a non-string value leaves an empty name, so a probe that went through Load
    // reads differently from one created without it, which keeps kProbeNotLoaded.
    m_loaded = SUCCEEDED(hr) && V_VT(&v) == VT_BSTR && V_BSTR(&v) ? V_BSTR(&v) : L"";
    VariantClear(&v);
    return S_OK;
  }
  STDMETHODIMP Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

 private:
  ~ProbeFilter() override { --g_objects; }
  IUnknown* QueryMore(REFIID riid) override {
    // IMediaFilter and IPersist are both bases of IBaseFilter, so that one pointer answers for
    // them.
    if (riid == IID_IMediaFilter || riid == IID_IPersist) return static_cast<IBaseFilter*>(this);
    return nullptr;
  }
  std::wstring m_loaded = kProbeNotLoaded;
};

// A static instance.
class ProbeFactory final : public qel::dshow::UncountedComObject<IClassFactory> {
 public:
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // The ComPtr holds the new filter's first reference and drops it on return, so the reference
    // from QueryInterface is what keeps the filter alive, and a failed QueryInterface destroys it.
    auto f = ComPtr<IBaseFilter>::Attach(new ProbeFilter());
    return f->QueryInterface(riid, ppv);
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    // A locked server counts as a live object so the DLL is not reported unloadable.
    lock ? ++g_objects : --g_objects;
    return S_OK;
  }
};

// A static factory outside the reference count, so references to it never keep the DLL loaded.
ProbeFactory g_factory;

std::wstring ClsidKey() { return std::wstring(L"CLSID\\") + kProbeFilterClsidText; }

HRESULT WithMapper(HRESULT (*fn)(IFilterMapper2*)) {
  // If the thread already has another apartment, CoInitializeEx fails and init stays false, so
  // CoUninitialize is only paired with a successful call.
  bool init = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  HRESULT hr;
  {
    ComPtr<IFilterMapper2> mapper;
    hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                          IID_IFilterMapper2, mapper.PutVoid());
    if (SUCCEEDED(hr)) hr = fn(mapper.Get());
  }
  if (init) CoUninitialize();
  return hr;
}

}  // namespace

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid != kProbeFilterClsid) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }

extern "C" HRESULT WINAPI DllRegisterServer() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(reinterpret_cast<HMODULE>(&__ImageBase), path, MAX_PATH);
  // n equal to MAX_PATH means the path was truncated.
  if (n == 0 || n >= MAX_PATH) return SELFREG_E_CLASS;
  HKEY key = nullptr;
  std::wstring server = ClsidKey() + L"\\InprocServer32";
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, server.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return SELFREG_E_CLASS;
  // (n + 1) characters include the terminating null, as does sizeof(both) below.
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                 (n + 1) * sizeof(wchar_t));
  const wchar_t both[] = L"Both";
  RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(both),
                 sizeof(both));
  RegCloseKey(key);
  // Registers under the video input device category with no pins and MERIT_DO_NOT_USE, so video
  // device enumeration lists it under kProbeFilterName.
  return WithMapper([](IFilterMapper2* mapper) {
    REGFILTER2 rf = {};
    rf.dwVersion = 1;
    rf.dwMerit = MERIT_DO_NOT_USE;
    rf.cPins = 0;
    rf.rgPins = nullptr;
    return mapper->RegisterFilter(kProbeFilterClsid, kProbeFilterName, nullptr,
                                  &CLSID_VideoInputDeviceCategory, nullptr, &rf);
  });
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
  HRESULT hr = WithMapper([](IFilterMapper2* mapper) {
    return mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, kProbeFilterClsid);
  });
  // Deletes the whole CLSID key; only the mapper's result is returned.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, ClsidKey().c_str());
  return hr;
}

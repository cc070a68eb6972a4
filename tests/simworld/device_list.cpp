#include "device_list.h"

#include <oleauto.h>
#include <uuids.h>

using qel::dshow::ComPtr;

namespace simworld {
namespace {

std::vector<ListedDevice> List(ICreateDevEnum* devEnum, REFCLSID category, DWORD flags) {
  std::vector<ListedDevice> out;
  ComPtr<IEnumMoniker> e;
  // An empty category can give S_FALSE with no enumerator, which yields an empty list.
  if (devEnum->CreateClassEnumerator(category, e.Put(), flags) != S_OK || !e) return out;
  ComPtr<IMoniker> m;
  // A null fetched-count pointer is allowed when one element is requested.
  while (e->Next(1, m.Put(), nullptr) == S_OK) {
    ListedDevice d;
    d.friendlyName = BagString(m.Get(), L"FriendlyName");
    d.clsid = BagString(m.Get(), L"CLSID");
    d.devicePath = BagString(m.Get(), L"DevicePath");
    LPOLESTR name = nullptr;
    // The display name is allocated with the COM task allocator and freed once it has been copied.
    if (SUCCEEDED(m->GetDisplayName(nullptr, nullptr, &name)) && name) {
      d.displayName = name;
      CoTaskMemFree(name);
    }
    d.moniker = m;
    out.push_back(std::move(d));
    m.Reset();
  }
  return out;
}

}  // namespace

// Binds a new property bag on each call, so the value reflects the registry as it is now. On any
// failure it returns an empty string, and hrOut receives the HRESULT of the bind or of the read.
std::wstring BagString(IMoniker* moniker, const wchar_t* name, HRESULT* hrOut) {
  ComPtr<IPropertyBag> bag;
  HRESULT hr = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid());
  std::wstring value;
  if (SUCCEEDED(hr)) {
    VARIANT v;
    VariantInit(&v);
    // Asks the bag for a string; only a non-null BSTR result is copied, and VariantClear frees it.
    V_VT(&v) = VT_BSTR;
    hr = bag->Read(name, &v, nullptr);
    if (SUCCEEDED(hr) && V_VT(&v) == VT_BSTR && V_BSTR(&v)) value = V_BSTR(&v);
    VariantClear(&v);
  }
  if (hrOut) *hrOut = hr;
  return value;
}

std::vector<ListedDevice> ListCategory(REFCLSID category, DWORD flags) {
  ComPtr<ICreateDevEnum> devEnum;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICreateDevEnum, devEnum.PutVoid())))
    return {};
  return List(devEnum.Get(), category, flags);
}

// Goes through devenum.dll's DllGetClassObject, so the registered class of CLSID_SystemDeviceEnum
// is bypassed. This list is always made with flags 0.
std::vector<ListedDevice> ListCategoryWine(REFCLSID category) {
  wchar_t dir[MAX_PATH];
  GetSystemDirectoryW(dir, MAX_PATH);
  HMODULE wine = LoadLibraryW((std::wstring(dir) + L"\\devenum.dll").c_str());
  if (!wine) return {};
  using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObjectFn>(
      reinterpret_cast<void*>(GetProcAddress(wine, "DllGetClassObject")));
  ComPtr<IClassFactory> factory;
  ComPtr<ICreateDevEnum> devEnum;
  if (!get || FAILED(get(CLSID_SystemDeviceEnum, IID_IClassFactory, factory.PutVoid())) ||
      FAILED(factory->CreateInstance(nullptr, IID_ICreateDevEnum, devEnum.PutVoid())))
    return {};
  return List(devEnum.Get(), category, 0);
}

// Returns the first match by friendly name as a pointer into list, so the pointer is valid only
// while that vector lives unchanged.
const ListedDevice* FindByName(const std::vector<ListedDevice>& list, const std::wstring& name) {
  for (const auto& d : list)
    if (d.friendlyName == name) return &d;
  return nullptr;
}

}  // namespace simworld

/*
 * This code lists the video input category of the system device enumerator. For each moniker it
 * reads strings from the property bag and the display name into a VideoDevice. OpenVideoDevice
 * runs the enumeration again and binds the first exact friendly-name match to its filter.
 */
#include "devices.h"

#include <oleauto.h>
#include <uuids.h>
#include <vfwmsgs.h>

using qel::dshow::ComPtr;

namespace simhost {
namespace {

// The variant is preset to VT_BSTR to ask for a string. A missing or non-string property gives an
// empty result, and VariantClear frees the BSTR.
std::wstring ReadBagString(IPropertyBag* bag, const wchar_t* name) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  std::wstring out;
  if (SUCCEEDED(bag->Read(name, &v, nullptr)) && V_VT(&v) == VT_BSTR && V_BSTR(&v))
    out = V_BSTR(&v);
  VariantClear(&v);
  return out;
}

}  // namespace

HRESULT ListVideoDevices(std::vector<VideoDevice>* out) {
  out->clear();
  ComPtr<ICreateDevEnum> devEnum;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, devEnum.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IEnumMoniker> e;
  hr = devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, e.Put(), 0);
  if (FAILED(hr)) return hr;
  // An empty category gives S_FALSE and no enumerator, which is reported as an empty list with
  // S_OK.
  if (hr != S_OK || !e) return S_OK;  // an empty category
  ComPtr<IMoniker> m;
  while (e->Next(1, m.Put(), nullptr) == S_OK) {
    VideoDevice d;
    ComPtr<IPropertyBag> bag;
    // A device whose bag cannot be bound is still listed, with empty names.
    if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()))) {
      d.friendlyName = ReadBagString(bag.Get(), L"FriendlyName");
      d.devicePath = ReadBagString(bag.Get(), L"DevicePath");
      d.clsid = ReadBagString(bag.Get(), L"CLSID");
    }
    LPOLESTR name = nullptr;
    if (SUCCEEDED(m->GetDisplayName(nullptr, nullptr, &name)) && name) {
      d.displayName = name;
      CoTaskMemFree(name);
    }
    d.moniker = m;
    out->push_back(std::move(d));
    // m is emptied before Next fills it again, while d keeps its own moniker.
    m.Reset();
  }
  return S_OK;
}

HRESULT OpenVideoDevice(const std::wstring& name, VideoDevice* device,
                        ComPtr<IBaseFilter>* filter) {
  std::vector<VideoDevice> list;
  HRESULT hr = ListVideoDevices(&list);
  if (FAILED(hr)) return hr;
  for (auto& d : list) {
    if (d.friendlyName != name) continue;
    // Only the first match is bound. A bind failure returns at once, without trying a later device
    // of the same name.
    hr = d.moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter->PutVoid());
    if (FAILED(hr)) return hr;
    *device = d;
    return S_OK;
  }
  return VFW_E_NOT_FOUND;
}

}  // namespace simhost

/*
 * Enumerates one category of capture devices through the system device enumerator. It reads each
 * device's friendly name from its property bag and binds the device's filter. A name and a filter
 * slot are appended together, so both vectors keep one length and share indexes.
 */
#include "device_list.h"

#include <oleauto.h>
#include <uuids.h>

#include "trace_log.h"

namespace qel::utility {

using qel::dshow::ComPtr;

DeviceList ListCaptureDevices(const CLSID& category) {
  DeviceList list;
  ComPtr<ICreateDevEnum> devices;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICreateDevEnum, devices.PutVoid())))
    return list;
  ComPtr<IEnumMoniker> monikers;
  const HRESULT hr = devices->CreateClassEnumerator(category, monikers.Put(), 0);
  // S_FALSE means the category has no devices and no enumerator was returned, which is reported
  // separately from a failure.
  if (hr == S_FALSE) {
    TraceLog(category == CLSID_AudioInputDeviceCategory ? L"No Audio Input Device"
                                                        : L"No Video Input Device");
    return list;
  }
  if (FAILED(hr) || !monikers) return list;
  ComPtr<IMoniker> moniker;
  while (monikers->Next(1, moniker.Put(), nullptr) == S_OK) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid())))
      continue;
    VARIANT name;
    VariantInit(&name);
    if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR &&
        name.bstrVal) {
      // The name is built from the BSTR's stored length rather than a scan for a terminator.
      list.names.emplace_back(name.bstrVal, SysStringLen(name.bstrVal));
      list.filters.emplace_back();
      // A failed bind leaves a null filter at this index, and the name is kept.
      moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, list.filters.back().PutVoid());
    }
    VariantClear(&name);
  }
  return list;
}

}  // namespace qel::utility

#include "create_dev_enum.h"

#include <uuids.h>

#include <memory>

#include "device_moniker.h"
#include "moniker_list.h"
#include "video_device_keys.h"

using Microsoft::WRL::ComPtr;

namespace qel::simdevenum {

STDMETHODIMP CreateDevEnum::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ICreateDevEnum) {
    *ppv = static_cast<ICreateDevEnum*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CreateDevEnum::Release() {
  ULONG n = --m_refs;
  if (n == 0) delete this;
  return n;
}

STDMETHODIMP CreateDevEnum::CreateClassEnumerator(REFCLSID category, IEnumMoniker** out,
                                                  DWORD flags) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (category != CLSID_VideoInputDeviceCategory)
    return m_wine->CreateClassEnumerator(category, out, flags);

  auto items = std::make_shared<MonikerVector>();
  // A caller that selects kinds of device gets the PnP devices only when it asks for them.
  bool selective = (flags & CDEF_DEVMON_SELECTIVE_MASK) != 0;
  if (!selective || (flags & CDEF_DEVMON_PNP_DEVICE)) {
    for (const auto& key : ListActiveVideoInterfaces()) {
      ComPtr<IMoniker> m;
      m.Attach(new DeviceMoniker(key));
      items->push_back(std::move(m));
    }
  }
  ComPtr<IEnumMoniker> wine;
  HRESULT hr = m_wine->CreateClassEnumerator(category, &wine, flags);
  if (FAILED(hr)) return hr;
  if (hr == S_OK && wine) {
    for (;;) {
      ComPtr<IMoniker> m;
      ULONG got = 0;
      if (wine->Next(1, &m, &got) != S_OK || got != 1 || !m) break;
      items->push_back(std::move(m));
    }
  }
  // An empty category is S_FALSE with no enumerator, as Windows reports it.
  if (items->empty()) return S_FALSE;
  *out = new MonikerList(std::move(items));
  return S_OK;
}

}  // namespace qel::simdevenum

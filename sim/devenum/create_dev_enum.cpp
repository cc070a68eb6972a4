#include "create_dev_enum.h"

#include <uuids.h>

#include <memory>

#include "audio_device_keys.h"
#include "device_moniker.h"
#include "moniker_list.h"
#include "video_device_keys.h"

using qel::dshow::ComPtr;

namespace qel::simdevenum {

STDMETHODIMP CreateDevEnum::CreateClassEnumerator(REFCLSID category, IEnumMoniker** out,
                                                  DWORD flags) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const bool video = category == CLSID_VideoInputDeviceCategory;
  if (!video && category != CLSID_AudioInputDeviceCategory)
    return m_wine->CreateClassEnumerator(category, out, flags);

  auto items = std::make_shared<MonikerVector>();
  // A caller that selects kinds of device gets the PnP devices only when it asks for them.
  bool selective = (flags & CDEF_DEVMON_SELECTIVE_MASK) != 0;
  if (video && (!selective || (flags & CDEF_DEVMON_PNP_DEVICE))) {
    for (const auto& key : ListActiveVideoInterfaces()) {
      items->push_back(ComPtr<IMoniker>::Attach(new DeviceMoniker(key)));
    }
  }
  // The simulated audio sources come first in their category, as the sound cards' inputs would.
  if (!video && (!selective || (flags & CDEF_DEVMON_CMGR_DEVICE))) {
    for (const auto& key : ListSimAudioDevices())
      items->push_back(ComPtr<IMoniker>::Attach(new DeviceMoniker(key, AudioDisplayName(key.keyName))));
  }
  ComPtr<IEnumMoniker> wine;
  HRESULT hr = m_wine->CreateClassEnumerator(category, wine.Put(), flags);
  if (FAILED(hr)) return hr;
  if (hr == S_OK && wine) {
    for (;;) {
      ComPtr<IMoniker> m;
      ULONG got = 0;
      if (wine->Next(1, m.Put(), &got) != S_OK || got != 1 || !m) break;
      items->push_back(std::move(m));
    }
  }
  // An empty category is S_FALSE with no enumerator, as Windows reports it.
  if (items->empty()) return S_FALSE;
  *out = new MonikerList(std::move(items));
  return S_OK;
}

}  // namespace qel::simdevenum

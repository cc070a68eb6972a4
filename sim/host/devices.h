// The video input devices as the System Device Enumerator lists them.
#pragma once

#include <windows.h>
#include <strmif.h>
#include "com_ptr.h"

#include <string>
#include <vector>

namespace simhost {

struct VideoDevice {
  std::wstring friendlyName;
  std::wstring devicePath;  // empty for a device without one (a software source)
  std::wstring clsid;
  std::wstring displayName;
  qel::dshow::ComPtr<IMoniker> moniker;
};

// Every video input device in the enumerator's order; an empty list when there is none.
HRESULT ListVideoDevices(std::vector<VideoDevice>* out);
// The first device whose friendly name is exactly `name`, bound to its filter.
HRESULT OpenVideoDevice(const std::wstring& name, VideoDevice* device,
                        qel::dshow::ComPtr<IBaseFilter>* filter);

}  // namespace simhost

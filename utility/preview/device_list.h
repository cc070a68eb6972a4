// The capture devices of one category (video or audio input), as the device enumerator lists
// them: only devices whose friendly name can be read, each with its bound filter (null when the
// bind failed).
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>
#include <vector>

#include "com_ptr.h"

namespace qel::utility {

struct DeviceList {
  std::vector<std::wstring> names;
  std::vector<qel::dshow::ComPtr<IBaseFilter>> filters;  // parallel to names
};

// category: CLSID_VideoInputDeviceCategory or CLSID_AudioInputDeviceCategory. An empty category
// is traced ("No Video Input Device" / "No Audio Input Device").
DeviceList ListCaptureDevices(const CLSID& category);

}  // namespace qel::utility

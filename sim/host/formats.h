// The capture pin's formats (IAMStreamConfig capabilities) and choosing one of them.
#pragma once

#include <windows.h>
#include <strmif.h>
#include "com_ptr.h"

#include <string>
#include <vector>

#include "options.h"

namespace simhost {

struct StreamFormat {
  int index = 0;
  GUID subtype{};
  std::wstring subtypeName;  // "YUY2", "MJPG", "RGB24", "I420", ... or the GUID
  int width = 0, height = 0, bitCount = 0;
  long sampleSize = 0;
  LONGLONG interval = 0, minInterval = 0, maxInterval = 0;  // 100 ns units
  bool videoInfo = false;  // FORMAT_VideoInfo with a whole VIDEOINFOHEADER
};

std::wstring SubtypeName(const GUID& subtype);

// The capture pin's stream configuration on `source`.
HRESULT FindCaptureConfig(ICaptureGraphBuilder2* builder, IBaseFilter* source,
                          qel::dshow::ComPtr<IAMStreamConfig>* config);
HRESULT ListFormats(IAMStreamConfig* config, std::vector<StreamFormat>* out);
// Index of the first format that matches the choice, or -1.
int ChooseFormat(const std::vector<StreamFormat>& formats, const FormatChoice& choice);
// SetFormat with capability `index`, its frame interval replaced when fps > 0 (which must lie
// within the capability's interval range).
HRESULT ApplyFormat(IAMStreamConfig* config, int index, double fps, std::wstring* error);

}  // namespace simhost

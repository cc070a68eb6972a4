// One capability of a capture or still pin as the video exports list it.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdint>
#include <vector>

namespace qel::utility {

struct FormatEntry {
  VIDEO_STREAM_CONFIG_CAPS caps{};
  wchar_t name[8] = {};  // "YUY2", "MJPG", "RGB24"; the subtype's FOURCC text for any other
  GUID subtype = GUID_NULL;
  int32_t kind = -1;  // 3 YUY2, 1 MJPG, 0 RGB24, -1 any other
  int32_t width = 0, height = 0;
  // The IAMStreamConfig capability this entry was listed from: capabilities without a format
  // block are not listed, so list and capability indexes may differ.
  int32_t capsIndex = -1;
};

// The largest width and the largest height of a list, each taken on its own (0 for an empty list).
struct LargestSize {
  int32_t width = 0, height = 0;
};

// Name and kind of an entry from its subtype.
void NameFormatEntry(const GUID& subtype, FormatEntry* entry);

// The formats of the filter's pin of the category (PIN_CATEGORY_CAPTURE or PIN_CATEGORY_STILL),
// in capability order; empty without such a pin or when the pin's capability records are not
// VIDEO_STREAM_CONFIG_CAPS. *largest gets the list's largest sizes.
std::vector<FormatEntry> ListFormats(ICaptureGraphBuilder2* builder, IBaseFilter* filter,
                                     const GUID& category, LargestSize* largest);

}  // namespace qel::utility

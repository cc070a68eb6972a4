/*
 * Lists the formats a video pin offers through its IAMStreamConfig capabilities and keeps only
 * those with a video info header. Each entry is labelled by subtype and records the capability
 * index it came from, so a list position can be mapped back when a format is set. The largest
 * width and height are gathered in the same pass.
 */
#include "format_entry.h"

#include <uuids.h>

#include "com_ptr.h"
#include "media_type.h"

namespace qel::utility {

using qel::dshow::ComPtr;

void NameFormatEntry(const GUID& subtype, FormatEntry* entry) {
  const wchar_t* name = nullptr;
  if (subtype == MEDIASUBTYPE_YUY2) {
    name = L"YUY2";
    entry->kind = 3;
  } else if (subtype == MEDIASUBTYPE_MJPG) {
    name = L"MJPG";
    entry->kind = 1;
  } else if (subtype == MEDIASUBTYPE_RGB24) {
    name = L"RGB24";
    entry->kind = 0;
  } else {
    entry->kind = -1;
  }
  if (name) {
    // At most 7 characters are copied and index 7 is set here, so the 8-character array is always
    // terminated. "RGB24" uses 5 of them.
    wcsncpy(entry->name, name, 7);
    entry->name[7] = L'\0';
    return;
  }
  // Other subtypes are named by their FOURCC (the first GUID field), printable characters only.
  for (int i = 0; i < 4; ++i) {
    // Byte i of Data1, lowest byte first, gives character i.
    const wchar_t c = static_cast<wchar_t>((subtype.Data1 >> (8 * i)) & 0xff);
    entry->name[i] = c >= 0x20 && c < 0x7f ? c : L'?';
  }
  entry->name[4] = L'\0';
}

std::vector<FormatEntry> ListFormats(ICaptureGraphBuilder2* builder, IBaseFilter* filter,
                                     const GUID& category, LargestSize* largest) {
  std::vector<FormatEntry> list;
  *largest = {};
  if (!builder || !filter) return list;
  ComPtr<IAMStreamConfig> config;
  if (FAILED(builder->FindInterface(&category, &MEDIATYPE_Video, filter, IID_IAMStreamConfig,
                                    config.PutVoid())) ||
      !config)
    return list;
  int count = 0, size = 0;
  // The records are read into a VIDEO_STREAM_CONFIG_CAPS, so a pin whose records have another size
  // lists nothing.
  if (FAILED(config->GetNumberOfCapabilities(&count, &size)) ||
      size != sizeof(VIDEO_STREAM_CONFIG_CAPS))
    return list;
  for (int i = 0; i < count; ++i) {
    FormatEntry entry;
    AM_MEDIA_TYPE* mt = nullptr;
    if (FAILED(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&entry.caps))) || !mt)
      continue;
    const VIDEOINFOHEADER* vih = qel::dshow::VideoInfo(*mt);
    if (vih) {
      NameFormatEntry(mt->subtype, &entry);
      entry.subtype = mt->subtype;
      entry.width = vih->bmiHeader.biWidth;
      entry.height = vih->bmiHeader.biHeight;
      entry.capsIndex = i;
      // Each maximum is kept on its own: entries of 640×480 and 320×720 give 640×720.
      if (entry.width > largest->width) largest->width = entry.width;
      if (entry.height > largest->height) largest->height = entry.height;
      list.push_back(entry);
    }
    // The media type is freed for skipped capabilities as well as listed ones.
    qel::dshow::DeleteMediaType(mt);
  }
  return list;
}

}  // namespace qel::utility

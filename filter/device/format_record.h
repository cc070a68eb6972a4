// One format of the physical camera as the virtual camera's pins offer it.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdint>

namespace tandro {

enum FormatCode : int32_t { kFormatRgb24 = 0, kFormatMjpg = 1, kFormatI420 = 2, kFormatYuy2 = 3 };

struct FormatRecord {
  VIDEO_STREAM_CONFIG_CAPS caps;  // the physical pin's capability record
  wchar_t name[8];                // "YUY2", "MJPG", "RGB24", "I420"; empty for placeholders
  GUID subtype;
  int32_t code;
  int32_t width;
  int32_t height;
  int32_t compression;
  int32_t bitCount;
  int64_t interval;  // AvgTimePerFrame, 100 ns units
};

// Every non-empty format list starts with this many placeholder records (width and height 0).
inline constexpr int kPlaceholderRecords = 2;

inline FormatRecord PlaceholderRecord() {
  FormatRecord r{};
  return r;
}

}  // namespace tandro

// The formats the simulated camera offers per model and pin, their media types and stream caps.
#pragma once

#include "media_type.h"
#include "sim_camera_ids.h"
#include "sim_pattern.h"
#include "sim_sizes.h"

#include <vector>

namespace qel::sim {

struct SimFormat {
  SimPixelFormat pixel;
  DWORD compression;
  WORD bitCount;
  LONG width, height;
  REFERENCE_TIME minInterval, maxInterval;
};

constexpr REFERENCE_TIME kMaxFrameInterval = 2000000;  // 5 frames per second

// YUY2, MJPG, RGB24 and I420, each at every size of the model, in that order. The still pin of the
// 3 MP model offers the same list; the VGA model has no still pin. The VGA sensor model: YUY2 at
// 160x120 to 800x600, then MJPG at 640x480 (its still pin, when it has one, offers the same).
std::vector<SimFormat> SimFormatsFor(SimModel model);
// The still pin's list: the model's formats, then each kind once more at a still-only size
// (kSimStillOnlyWidth x kSimStillOnlyHeight), so still and preview lists differ.
inline constexpr LONG kSimStillOnlyWidth = kSimStillOnlySize.w,
                      kSimStillOnlyHeight = kSimStillOnlySize.h;
std::vector<SimFormat> SimStillFormatsFor(SimModel model);

HRESULT BuildFormatType(const SimFormat& f, REFERENCE_TIME interval, qel::dshow::MediaType* out);
void FillStreamCaps(const SimFormat& f, VIDEO_STREAM_CONFIG_CAPS* caps);
// Bytes one sample of the format needs.
size_t SampleBytes(const SimFormat& f);

// The index of the format a complete video type names, or -1: subtype, VIDEOINFOHEADER with the
// same width, height, bit count and compression, a frame interval of 0 (the default) or within the
// format's range, and no image size smaller than a frame.
int FindFormat(const std::vector<SimFormat>& formats, const AM_MEDIA_TYPE& mt);

}  // namespace qel::sim

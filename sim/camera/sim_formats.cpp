/*
 * Lists the formats each simulated model offers and converts between them and DirectShow media
 * types. SimFormatsFor and SimStillFormatsFor build SimFormat lists. BuildFormatType and
 * FillStreamCaps describe one entry as a media type or as stream caps, and FindFormat maps a
 * requested type back to an index in such a list. A format's shortest interval comes from its area
 * through MinInterval, and its longest is kMaxFrameInterval. Sample sizes and bit rates derive
 * from SampleBytes.
 */
#include "sim_formats.h"

#include <cstring>

namespace qel::sim {

using qel::dshow::MakeFourcc;

namespace {
// Picks the shortest frame interval, in 100 ns units, from the pixel count, computed in 64 bits:
// 640x480 (307200) gets 30 fps, 1280x1024 (1310720) gets 15 fps, and any larger area gets 7.5 fps.
REFERENCE_TIME MinInterval(LONG w, LONG h) {
  const long long area = static_cast<long long>(w) * h;
  if (area <= 640 * 480) return 333333;     // 30 fps
  if (area <= 1280 * 1024) return 666666;   // 15 fps
  return 1333333;                           // 7.5 fps
}

// YUY2 at each VGA sensor size, then the single MJPG size; this model offers no RGB24 or I420.
std::vector<SimFormat> VgaSensorFormats() {
  std::vector<SimFormat> out;
  for (const SimSize& s : kSimVgaSensorYuy2Sizes)
    out.push_back({SimPixelFormat::Yuy2, MakeFourcc('Y', 'U', 'Y', '2'), 16, s.w, s.h,
                   MinInterval(s.w, s.h), kMaxFrameInterval});
  const SimSize m = kSimVgaSensorMjpgSize;
  out.push_back({SimPixelFormat::Mjpg, MakeFourcc('M', 'J', 'P', 'G'), 16, m.w, m.h,
                 MinInterval(m.w, m.h), kMaxFrameInterval});
  return out;
}
}  // namespace

std::vector<SimFormat> SimFormatsFor(SimModel model) {
  struct Kind {
    SimPixelFormat pixel;
    DWORD compression;
    WORD bits;
  } kinds[] = {{SimPixelFormat::Yuy2, MakeFourcc('Y', 'U', 'Y', '2'), 16},
               {SimPixelFormat::Mjpg, MakeFourcc('M', 'J', 'P', 'G'), 16},
               {SimPixelFormat::Rgb24, BI_RGB, 24},
               {SimPixelFormat::I420, MakeFourcc('I', '4', '2', '0'), 12}};
  if (model == SimModel::VgaSensor) return VgaSensorFormats();
  // Any model other than Vga and VgaSensor gets the 3 MP sizes.
  const SimSize* sizes = model == SimModel::Vga ? kSimVgaSizes : kSim3MpSizes;
  const size_t n = model == SimModel::Vga ? std::size(kSimVgaSizes) : std::size(kSim3MpSizes);
  std::vector<SimFormat> out;
  // Kind-major order puts every YUY2 size before any MJPG size, which lets SimStillFormatsFor take
  // each kind's first entry.
  for (const Kind& k : kinds)
    for (size_t i = 0; i < n; ++i)
      out.push_back({k.pixel, k.compression, k.bits, sizes[i].w, sizes[i].h,
                     MinInterval(sizes[i].w, sizes[i].h), kMaxFrameInterval});
  return out;
}

std::vector<SimFormat> SimStillFormatsFor(SimModel model) {
  std::vector<SimFormat> out = SimFormatsFor(model);
  const size_t n = out.size();
  // n is fixed before appending, so the loop walks only the original entries. Four kinds of five
  // sizes each gain four still-only entries, at indices 20 to 23.
  for (size_t i = 0; i < n; ++i) {
    // The first entry of each kind stands for it.
    if (i > 0 && out[i].pixel == out[i - 1].pixel) continue;
    SimFormat f = out[i];
    f.width = kSimStillOnlyWidth;
    f.height = kSimStillOnlyHeight;
    f.minInterval = MinInterval(f.width, f.height);
    out.push_back(f);
  }
  return out;
}

size_t SampleBytes(const SimFormat& f) { return FrameBytes(f.pixel, f.width, f.height); }

HRESULT BuildFormatType(const SimFormat& f, REFERENCE_TIME interval, qel::dshow::MediaType* out) {
  HRESULT hr = qel::dshow::BuildVideoInfoType(out, f.width, f.height, f.bitCount, f.compression,
                                              interval ? interval : f.minInterval);
  if (FAILED(hr)) return hr;
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(out->Get()->pbFormat);
  const size_t bytes = SampleBytes(f);
  vih->bmiHeader.biSizeImage = static_cast<DWORD>(bytes);
  const REFERENCE_TIME t = vih->AvgTimePerFrame;
  // Bits per second are the sample size in bits times 10^7 divided by the interval in 100 ns
  // units. A 614400-byte frame at 333333 gives about 147 Mbit/s.
  vih->dwBitRate = static_cast<DWORD>(static_cast<double>(bytes) * 8 * 10000000.0 / static_cast<double>(t));
  out->Get()->lSampleSize = static_cast<ULONG>(bytes);
  if (f.pixel == SimPixelFormat::Mjpg) {
    // Compressed frames vary in size.
    out->Get()->bFixedSizeSamples = FALSE;
    out->Get()->bTemporalCompression = FALSE;
  }
  return S_OK;
}

void FillStreamCaps(const SimFormat& f, VIDEO_STREAM_CONFIG_CAPS* c) {
  // Zeroing first leaves every field not set below at 0. Every size field is the one frame size,
  // so the caps allow no cropping or scaling.
  std::memset(c, 0, sizeof(*c));
  c->guid = FORMAT_VideoInfo;
  c->VideoStandard = 0;
  c->InputSize = {f.width, f.height};
  c->MinCroppingSize = c->MaxCroppingSize = c->InputSize;
  c->CropGranularityX = c->CropGranularityY = 1;
  c->CropAlignX = c->CropAlignY = 1;
  c->MinOutputSize = c->MaxOutputSize = c->InputSize;
  c->OutputGranularityX = c->OutputGranularityY = 1;
  c->MinFrameInterval = f.minInterval;
  c->MaxFrameInterval = f.maxInterval;
  const double bits = static_cast<double>(SampleBytes(f)) * 8;
  // The lowest rate comes at the longest interval and the highest rate at the shortest.
  c->MinBitsPerSecond = static_cast<LONG>(bits * 10000000.0 / static_cast<double>(f.maxInterval));
  c->MaxBitsPerSecond = static_cast<LONG>(bits * 10000000.0 / static_cast<double>(f.minInterval));
}

int FindFormat(const std::vector<SimFormat>& formats, const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Video) return -1;
  const VIDEOINFOHEADER* vih = qel::dshow::VideoInfo(mt);
  if (!vih) return -1;
  const BITMAPINFOHEADER& b = vih->bmiHeader;
  for (size_t i = 0; i < formats.size(); ++i) {
    const SimFormat& f = formats[i];
    // A wrong subtype or header field moves on to the next entry.
    if (mt.subtype != qel::dshow::SubtypeFromCompression(f.compression, f.bitCount)) continue;
    if (b.biWidth != f.width || b.biHeight != f.height || b.biBitCount != f.bitCount ||
        b.biCompression != f.compression)
      continue;
    const REFERENCE_TIME t = vih->AvgTimePerFrame;
    // Once an entry's header matches, an out-of-range interval or a short image size rejects the
    // type outright rather than trying later entries. A value of 0 in either field is accepted.
    if (t != 0 && (t < f.minInterval || t > f.maxInterval)) return -1;
    // MJPEG is exempt from the image-size floor because its frames vary in size.
    if (b.biSizeImage != 0 && b.biSizeImage < SampleBytes(f) && f.pixel != SimPixelFormat::Mjpg) return -1;
    return static_cast<int>(i);
  }
  return -1;
}

}  // namespace qel::sim

#include "sim_frame_counter.h"

#include <uuids.h>

#include <cstdlib>
#include <cstring>

#include "media_type.h"
#include "sim_pattern.h"

namespace qel::sim {
namespace {

// A stripe cell is black or white; a sample between the two is not the stripe.
constexpr int kClearLow = 64, kClearHigh = 192;
// How far a bar's luma may stray after a trip through RGB.
constexpr int kBarTolerance = 32;
constexpr int kStripeRows = kCounterBands * 8;

// Reads the stripe through `luma` (top row first) and checks the colour bars under it, which tell
// the simulated picture from another camera's: a uniform or natural picture fails one or the other.
template <typename Luma>
bool ReadStripe(int width, int height, Luma luma, uint32_t* counter) {
  const int cell = CounterCellWidth(width);
  if (width < cell * kCounterBitsPerBand || height < kStripeRows + 8) return false;
  bool clear = true;
  uint32_t value = ReadCounter(width, [&](int x, int y) {
    int l = luma(x, y);
    if (l > kClearLow && l < kClearHigh) clear = false;
    return l;
  });
  if (!clear) return false;
  const int y = kStripeRows + 4;
  for (int k = 0; k < 8; ++k) {
    int x = (2 * k + 1) * width / 16;
    if (std::abs(luma(x, y) - int{kBarColours[k].y}) > kBarTolerance) return false;
  }
  *counter = value;
  return true;
}

// The counter from the MJPEG comment "QELSIM frame=<n> ...", found by walking the marker
// segments in front of the scan (never the coded data).
bool ReadJpegComment(const BYTE* data, size_t length, uint32_t* counter) {
  if (length < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  static const char kPrefix[] = "QELSIM frame=";
  const size_t prefixLength = sizeof(kPrefix) - 1;
  size_t i = 2;
  while (i + 4 <= length && data[i] == 0xFF) {
    const BYTE marker = data[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;
    const size_t segment = (static_cast<size_t>(data[i + 2]) << 8) | data[i + 3];
    if (segment < 2 || segment > length - i - 2) break;
    if (marker == 0xFE) {
      const char* text = reinterpret_cast<const char*>(data + i + 4);
      const size_t n = segment - 2;
      if (n > prefixLength && std::memcmp(text, kPrefix, prefixLength) == 0) {
        unsigned long long v = 0;
        size_t digits = 0;
        for (size_t k = prefixLength; k < n && text[k] >= '0' && text[k] <= '9'; ++k, ++digits) {
          v = v * 10 + static_cast<unsigned>(text[k] - '0');
          if (v > 0xFFFFFFFFull) return false;
        }
        if (digits == 0) return false;
        *counter = static_cast<uint32_t>(v);
        return true;
      }
    }
    i += 2 + segment;
  }
  return false;
}

}  // namespace

FrameLayout LayoutOf(const GUID& subtype, int width, int height) {
  FrameLayout l;
  l.width = width;
  l.height = height;
  if (subtype == MEDIASUBTYPE_YUY2)
    l.kind = FrameLayout::Kind::Yuy2;
  else if (subtype == MEDIASUBTYPE_RGB24)
    l.kind = FrameLayout::Kind::Rgb24;
  else if (subtype == MEDIASUBTYPE_MJPG)
    l.kind = FrameLayout::Kind::Mjpg;
  else if (subtype == qel::dshow::kMediaSubtypeI420 || subtype == MEDIASUBTYPE_IYUV)
    l.kind = FrameLayout::Kind::I420;
  if (l.width <= 0 || l.height == 0) l.kind = FrameLayout::Kind::None;
  return l;
}

bool ReadFrameCounter(const FrameLayout& layout, const BYTE* data, long length, uint32_t* counter) {
  if (!data || length <= 0) return false;
  const size_t have = static_cast<size_t>(length);
  const int w = layout.width, h = std::abs(layout.height);
  const size_t width = static_cast<size_t>(w), rows = static_cast<size_t>(h);
  switch (layout.kind) {
    case FrameLayout::Kind::None:
      return false;
    case FrameLayout::Kind::Mjpg:
      return ReadJpegComment(data, have, counter);
    case FrameLayout::Kind::Yuy2: {
      const size_t stride = width * 2;
      if (have < stride * rows) return false;
      return ReadStripe(w, h, [&](int x, int y) { return int{data[y * stride + x * 2]}; }, counter);
    }
    case FrameLayout::Kind::I420:
      if (have < width * rows) return false;
      return ReadStripe(w, h, [&](int x, int y) { return int{data[y * width + x]}; }, counter);
    case FrameLayout::Kind::Rgb24: {
      const size_t stride = (width * 3 + 3) & ~static_cast<size_t>(3);
      if (have < stride * rows) return false;
      const bool bottomUp = layout.height > 0;
      return ReadStripe(w, h, [&](int x, int y) {
        const BYTE* p = data + (bottomUp ? rows - 1 - y : y) * stride + x * 3;
        // BT.601 studio-range luma, the scale the stripe and bars are drawn in.
        return ((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16;
      }, counter);
    }
  }
  return false;
}

}  // namespace qel::sim

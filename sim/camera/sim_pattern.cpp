/*
 * Draws the simulated picture once as packed YUY2 and derives the other formats from those bytes:
 * RGB24 and I420 by per-row conversion, MJPEG by encoding with the counter in a comment, then
 * damaging the encoded frame for an injected fault. FrameBytes sizes each format's buffer, and the
 * counter cell width is shared with ReadCounter.
 */
#include "sim_pattern.h"

#include "sim_jpeg_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qel::sim {

const Yuv kBarColours[8] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                            {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};

int CounterCellWidth(int width) {
  // A sixteenth of the width, rounded down to a multiple of 8 and at least 8: 640 gives 40, 320
  // gives 16, 100 gives 8.
  int cell = (width / kCounterBitsPerBand) & ~7;
  return cell < 8 ? 8 : cell;
}

void RenderYuy2(uint8_t* dst, int width, int height, uint32_t counter) {
  const int cell = CounterCellWidth(width);
  const size_t stride = static_cast<size_t>(width) * 2;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = dst + static_cast<size_t>(y) * stride;
    for (int x = 0; x + 1 < width; x += 2) {
      Yuv c;
      if (y < kCounterBands * 8) {
        // Band 0 carries bits 0 to 15 and band 1 bits 16 to 31, each from the left starting at bit
        // 0; columns past the sixteenth cell stay black.
        int band = y / 8, bit = x / cell;
        bool on = bit < kCounterBitsPerBand && ((counter >> (band * kCounterBitsPerBand + bit)) & 1);
        c = {on ? kLumaHigh : kLumaLow, 128, 128};
      } else {
        // Bar x * 8 / width: at width 640, x = 100 falls in bar 1.
        c = kBarColours[std::min(7, x * 8 / width)];
      }
      // Both pixels of a pair take one colour; cell widths are multiples of 8, so a pair never
      // spans two cells.
      row[x * 2 + 0] = c.y;
      row[x * 2 + 1] = c.u;
      row[x * 2 + 2] = c.y;
      row[x * 2 + 3] = c.v;
    }
  }
}

namespace {
uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
}  // namespace

void RenderRgb24(const uint8_t* yuy2, uint8_t* dst, int width, int height) {
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = yuy2 + static_cast<size_t>(y) * width * 2;
    uint8_t* row = dst + static_cast<size_t>(height - 1 - y) * stride;
    // Zeroes the pad bytes between the pixels and the 4-byte aligned stride.
    std::memset(row + static_cast<size_t>(width) * 3, 0, stride - static_cast<size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
      int Y = src[x * 2] - 16;
      // Both pixels of a pair share the pair's U and V.
      int U = src[(x & ~1) * 2 + 1] - 128, V = src[(x & ~1) * 2 + 3] - 128;
      // BT.601 studio range to full-range RGB, in 8.8 fixed point.
      int r = (298 * Y + 409 * V + 128) >> 8;
      int g = (298 * Y - 100 * U - 208 * V + 128) >> 8;
      int b = (298 * Y + 516 * U + 128) >> 8;
      // Written blue first, as a DIB stores them; white (Y 235, U = V = 128) gives (298 * 219 +
      // 128) >> 8 = 255 in each channel, black (Y 16) gives 0.
      row[x * 3 + 0] = Clamp(b);
      row[x * 3 + 1] = Clamp(g);
      row[x * 3 + 2] = Clamp(r);
    }
  }
}

void RenderI420(const uint8_t* yuy2, uint8_t* dst, int width, int height) {
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  uint8_t* py = dst;
  uint8_t* pu = py + static_cast<size_t>(width) * height;
  uint8_t* pv = pu + static_cast<size_t>(cw) * ch;
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = yuy2 + static_cast<size_t>(y) * width * 2;
    for (int x = 0; x < width; ++x) py[static_cast<size_t>(y) * width + x] = src[x * 2];
    // Chroma comes from even rows only, the upper line of each pair of rows.
    if (y % 2 == 0)
      for (int cx = 0; cx < cw; ++cx) {
        int sx = std::min(cx * 2, width - 2);
        pu[static_cast<size_t>(y / 2) * cw + cx] = src[sx * 2 + 1];
        pv[static_cast<size_t>(y / 2) * cw + cx] = src[sx * 2 + 3];
      }
  }
}

size_t FrameBytes(SimPixelFormat f, int width, int height) {
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  switch (f) {
    case SimPixelFormat::Yuy2: return w * h * 2;
    case SimPixelFormat::Rgb24: return ((w * 3 + 3) & ~static_cast<size_t>(3)) * h;
    // At 5x3: 15 luma bytes plus 2 x 3 x 2 chroma bytes, 27 in all.
    case SimPixelFormat::I420: return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    case SimPixelFormat::Mjpg: return w * h * 2;  // the largest frame the pin accepts
  }
  return 0;
}

namespace {
// Walks the marker segments (never the data inside them) to the frame header.
size_t FindMarker(const std::vector<uint8_t>& jpeg, uint8_t marker) {
  // Starts after the 2-byte SOI and steps by each segment's length; SOS is returned when asked
  // for, otherwise the walk stops there and returns the size.
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    if (jpeg[i + 1] == marker) return i;
    if (jpeg[i + 1] == 0xDA) break;
    i += 2 + ((static_cast<size_t>(jpeg[i + 2]) << 8) | jpeg[i + 3]);
  }
  return jpeg.size();
}
void ReplaceSof0(std::vector<uint8_t>& jpeg, uint8_t marker) {
  size_t at = FindMarker(jpeg, 0xC0);
  // Only the marker byte changes; the frame header's contents stay as SOF0 wrote them.
  if (at < jpeg.size()) jpeg[at + 1] = marker;
}
}  // namespace

std::string MjpegComment(uint32_t counter, int width, int height) {
  char comment[96];
  std::snprintf(comment, sizeof(comment), "QELSIM frame=%u %dx%d", counter, width, height);
  return comment;
}

void MjpegWrongSize(int* width, int* height) {
  *width = std::max(2, (*width / 2) & ~1);
  *height = std::max(1, *height / 2);
}

void ApplyMjpegFault(std::vector<uint8_t>& jpeg, MjpegFault fault) {
  switch (fault) {
    case MjpegFault::Truncated: {
      // Keep the headers and half of the coded data.
      size_t sos = FindMarker(jpeg, 0xDA);
      // Without an SOS the whole frame is halved; a 1000-byte frame with SOS at 600 is cut to 800
      // bytes.
      if (sos >= jpeg.size()) sos = 0;
      jpeg.resize(sos + (jpeg.size() - sos) / 2);
      break;
    }
    case MjpegFault::Progressive: ReplaceSof0(jpeg, 0xC2); break;
    case MjpegFault::Arithmetic: ReplaceSof0(jpeg, 0xC9); break;
    default: break;
  }
}

std::vector<uint8_t> RenderMjpeg(const uint8_t* yuy2, int width, int height, uint32_t counter,
                                 MjpegFault fault, int quality) {
  JpegOptions o;
  o.quality = quality;
  // The comment carries the format's size from before WrongSize halves it, so a reader can compare
  // it with the coded size.
  o.comment = MjpegComment(counter, width, height);
  if (fault == MjpegFault::WrongSize) {
    int w = width, h = height;
    MjpegWrongSize(&w, &h);
    std::vector<uint8_t> half(static_cast<size_t>(w) * h * 2);
    // The smaller frame is drawn afresh with the same counter, not scaled from yuy2.
    RenderYuy2(half.data(), w, h, counter);
    return EncodeJpegFromYuy2(half.data(), w, h, o);
  }
  std::vector<uint8_t> jpeg = EncodeJpegFromYuy2(yuy2, width, height, o);
  ApplyMjpegFault(jpeg, fault);
  return jpeg;
}

}  // namespace qel::sim

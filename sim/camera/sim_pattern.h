// The simulated camera's picture: a counter stripe (the frame counter as 32 black or white cells in
// two 8-row bands at the top) over eight vertical colour bars. Rendered in each pixel format the
// camera offers; platform-neutral.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::sim {

enum class SimPixelFormat { Yuy2, Mjpg, Rgb24, I420 };

// MJPEG faults the camera can inject into a frame.
enum class MjpegFault : uint32_t {
  None = 0,
  WrongSize = 1,    // encoded at half the width and height of the format
  Truncated = 2,    // cut in the middle of the entropy-coded data, no EOI
  Progressive = 3,  // SOF0 marker replaced by SOF2
  Arithmetic = 4,   // SOF0 marker replaced by SOF9
};

constexpr int kCounterBands = 2;      // bands of 8 rows, 16 bits each
constexpr int kCounterBitsPerBand = 16;
constexpr uint8_t kLumaHigh = 235, kLumaLow = 16;

struct Yuv {
  uint8_t y, u, v;
};
// The bar colours, left to right: white, yellow, cyan, green, magenta, red, blue, black.
extern const Yuv kBarColours[8];

// Width in pixels of one counter cell (a multiple of 8, at least 8).
int CounterCellWidth(int width);

// Rows of the picture that change with the counter, from the top (never more than the height).
inline int CounterRows(int height) {
  return height < kCounterBands * 8 ? height : kCounterBands * 8;
}

// Packed YUY2, top row first. Each row depends on its index and the width only, so a height of
// CounterRows renders the counter bands of a taller picture.
void RenderYuy2(uint8_t* dst, int width, int height, uint32_t counter);
// Bottom-up BGR rows of 4-byte aligned stride, as a DIB.
void RenderRgb24(const uint8_t* yuy2, uint8_t* dst, int width, int height);
// Planar Y, then U, then V at half width and height (odd sizes round up). Both conversions read
// each row on its own: converting the counter rows makes the counter rows of a taller picture.
void RenderI420(const uint8_t* yuy2, uint8_t* dst, int width, int height);

// Bytes of one uncompressed frame.
size_t FrameBytes(SimPixelFormat f, int width, int height);

// Reads the counter back from a luma sampler: luma(x, y) for the top-row-first image.
template <typename Luma>
uint32_t ReadCounter(int width, Luma luma) {
  int cell = CounterCellWidth(width);
  uint32_t v = 0;
  for (int band = 0; band < kCounterBands; ++band)
    for (int bit = 0; bit < kCounterBitsPerBand; ++bit) {
      int x = bit * cell + cell / 2, y = band * 8 + 4;
      if (luma(x, y) > 128) v |= 1u << (band * kCounterBitsPerBand + bit);
    }
  return v;
}

// The comment each MJPEG frame carries: "QELSIM frame=<counter> <width>x<height>" (the format's
// size, also in a frame of the wrong size).
std::string MjpegComment(uint32_t counter, int width, int height);
// The size a WrongSize frame is coded at: half the width (kept even) and half the height.
void MjpegWrongSize(int* width, int* height);
// Damages a whole frame as a Truncated, Progressive or Arithmetic fault does; other faults leave
// it.
void ApplyMjpegFault(std::vector<uint8_t>& jpeg, MjpegFault fault);

// Encodes the whole picture (yuy2, as RenderYuy2 made it) as one frame with the fault; the
// camera's pins stitch the same bytes from a SimFrameCache.
std::vector<uint8_t> RenderMjpeg(const uint8_t* yuy2, int width, int height, uint32_t counter,
                                 MjpegFault fault, int quality);

}  // namespace qel::sim

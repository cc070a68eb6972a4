// The picture of the simulated camera in its uncompressed formats.
#include <gtest/gtest.h>

#include <vector>

#include "sim_pattern.h"

namespace qel::sim {
namespace {

TEST(SimPattern, Yuy2CarriesCounterAndBars) {
  const int w = 640, h = 480;
  std::vector<uint8_t> f(FrameBytes(SimPixelFormat::Yuy2, w, h));
  // The counters cover zero, one, a single high bit, a mixed pattern and all ones.
  for (uint32_t counter : {0u, 1u, 0x8000u, 0x12345678u, 0xFFFFFFFFu}) {
    RenderYuy2(f.data(), w, h, counter);
    // YUY2 stores Y0 U Y1 V, so pixel x's luma is the byte at (y*w + x)*2.
    EXPECT_EQ(counter, ReadCounter(w, [&](int x, int y) { return f[(static_cast<size_t>(y) * w + x) * 2]; }));
  }
  for (int bar = 0; bar < 8; ++bar) {
    // Centre of each of the eight equal-width bars. For example, bar 3 at w=640 gives 240 + 40 =
    // 280.
    int x = bar * w / 8 + w / 16;
    // Rounding down to an even pixel puts p at the start of a Y U Y V pair, so p[1] is that pair's
    // U and p[3] its V.
    x &= ~1;
    // Row 100 lies well below the top 24 rows that CompareLuma treats as the counter stripe.
    const uint8_t* p = &f[(static_cast<size_t>(100) * w + x) * 2];
    EXPECT_EQ(kBarColours[bar].y, p[0]);
    EXPECT_EQ(kBarColours[bar].u, p[1]);
    EXPECT_EQ(kBarColours[bar].v, p[3]);
  }
}

TEST(SimPattern, Rgb24IsBottomUpWithPaddedRows) {
  const int w = 162, h = 20;  // 486-byte rows padded to 488
  std::vector<uint8_t> yuy2(FrameBytes(SimPixelFormat::Yuy2, w, h));
  RenderYuy2(yuy2.data(), w, h, 0x5A5A);
  // Filling the buffer with 0xEE means the zero check at byte 486 proves that the renderer wrote
  // the padding itself.
  std::vector<uint8_t> rgb(FrameBytes(SimPixelFormat::Rgb24, w, h), 0xEE);
  ASSERT_EQ(488u * h, rgb.size());
  RenderRgb24(yuy2.data(), rgb.data(), w, h);
  // The white bar at the bottom image row is the first row in memory.
  const uint8_t* first = &rgb[0];
  EXPECT_EQ(255, first[0]);
  EXPECT_EQ(255, first[1]);
  EXPECT_EQ(255, first[2]);
  EXPECT_EQ(0, rgb[486]);  // padding is cleared
  // Reads the counter from the middle (green) byte of each pixel, which is the same byte in RGB or
  // BGR order. Image row y is stored at memory row h-1-y.
  EXPECT_EQ(0x5A5Au, ReadCounter(w, [&](int x, int y) {
              return rgb[static_cast<size_t>(h - 1 - y) * 488 + static_cast<size_t>(x) * 3 + 1];
            }));
}

TEST(SimPattern, I420PlanesHaveTheLumaAndHalvedChroma) {
  const int w = 320, h = 240;
  std::vector<uint8_t> yuy2(FrameBytes(SimPixelFormat::Yuy2, w, h));
  RenderYuy2(yuy2.data(), w, h, 77);
  std::vector<uint8_t> i420(FrameBytes(SimPixelFormat::I420, w, h));
  // 320*240 luma bytes plus two quarter-size chroma planes: 76800 + 2*19200 = 115200.
  ASSERT_EQ(320u * 240 * 3 / 2, i420.size());
  RenderI420(yuy2.data(), i420.data(), w, h);
  EXPECT_EQ(77u, ReadCounter(w, [&](int x, int y) { return i420[static_cast<size_t>(y) * w + x]; }));
  const uint8_t* u = &i420[static_cast<size_t>(w) * h];
  // The V plane follows the (w/2)*(h/2) = 19200-byte U plane.
  const uint8_t* v = u + (w / 2) * (h / 2);
  // Chroma row 60 is image row 120. Chroma column (20 + 40)/2 = 30 is image x 60, the centre of
  // bar 1, which spans x 40 to 80.
  EXPECT_EQ(kBarColours[1].u, u[60 * (w / 2) + (w / 16 + w / 8) / 2]);
  EXPECT_EQ(kBarColours[1].v, v[60 * (w / 2) + (w / 16 + w / 8) / 2]);
}

}  // namespace
}  // namespace qel::sim

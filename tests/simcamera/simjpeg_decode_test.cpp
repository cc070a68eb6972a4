// MJPEG frames of the simulated camera decoded by libjpeg-turbo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <turbojpeg.h>

#include "sim_pattern.h"
#include "simjpeg_support.h"

namespace qel::sim {
namespace {

// Renders the YUY2 test picture for the counter and compresses it into one MJPEG frame, optionally
// with the given fault injected; the YUY2 buffer is two bytes per pixel.
std::vector<uint8_t> Frame(int w, int h, uint32_t counter, MjpegFault fault = MjpegFault::None) {
  std::vector<uint8_t> yuy2(static_cast<size_t>(w) * h * 2);
  RenderYuy2(yuy2.data(), w, h, counter);
  return RenderMjpeg(yuy2.data(), w, h, counter, fault, 80);
}

struct Size {
  int w, h;
};
class SimJpegSizes : public ::testing::TestWithParam<Size> {};

// Each size renders a frame, checks its SOI and EOI markers, decodes it, and compares the header
// fields, the comment, the counter and the luma with the source.
TEST_P(SimJpegSizes, DecodesAsBaseline422WithThePictureAndCounter) {
  const Size s = GetParam();
  // Adding the width gives each parameterised size a different counter, so a frame from another
  // size cannot pass the counter check by chance.
  const uint32_t counter = 0xA5C3u + static_cast<uint32_t>(s.w);
  std::vector<uint8_t> yuy2(static_cast<size_t>(s.w) * s.h * 2);
  RenderYuy2(yuy2.data(), s.w, s.h, counter);
  std::vector<uint8_t> jpeg = RenderMjpeg(yuy2.data(), s.w, s.h, counter, MjpegFault::None, 80);
  ASSERT_GT(jpeg.size(), 100u);
  EXPECT_EQ(0xFF, jpeg[0]);
  EXPECT_EQ(0xD8, jpeg[1]);
  EXPECT_EQ(0xFF, jpeg[jpeg.size() - 2]);
  EXPECT_EQ(0xD9, jpeg[jpeg.size() - 1]);

  Decoded d = Decode(jpeg);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(0, d.warnings);
  EXPECT_EQ(s.w, d.width);
  EXPECT_EQ(s.h, d.height);
  EXPECT_FALSE(d.progressive);
  EXPECT_FALSE(d.arithmetic);
  // Luma sampled 2x1 and chroma 1x1 is horizontal-only halving, the 4:2:2 layout that turbojpeg
  // reports as TJSAMP_422 below.
  EXPECT_EQ(2, d.h0);
  EXPECT_EQ(1, d.v0);
  EXPECT_EQ(1, d.h1);
  EXPECT_EQ(1, d.v1);
  EXPECT_EQ("QELSIM frame=" + std::to_string(counter) + " " + std::to_string(s.w) + "x" +
                std::to_string(s.h),
            d.comment);
  // The counter is read back from the decoded luma plane, so it must survive compression. The
  // plane is tightly packed, so pixel (x, y) is at y*width + x.
  EXPECT_EQ(counter, ReadCounter(s.w, [&](int x, int y) { return d.gray[static_cast<size_t>(y) * s.w + x]; }));

  // Luma everywhere within a small error of the source.
  const LumaError e = CompareLuma(d.gray.data(), s.w, 1, yuy2.data(), s.w, s.h);
  EXPECT_LT(e.mean, 3.0);
  EXPECT_LE(e.worstInside, 4);

  // libjpeg-turbo's own API agrees on size and subsampling.
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = -1, cs = -1;
  // A zero return means the header parsed; sub and cs start at -1 so an unset value cannot look
  // like a valid one.
  ASSERT_EQ(0, tjDecompressHeader3(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &h, &sub, &cs));
  EXPECT_EQ(TJSAMP_422, sub);
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  // A pitch of 0 lets turbojpeg use w * 3 bytes per row, which matches the RGB buffer size.
  EXPECT_EQ(0, tjDecompress2(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), rgb.data(), w, 0, h, TJPF_RGB, 0));
  tjDestroy(tj);
}

// 162x122 is not a whole number of 4:2:2 MCUs (16x8): 162 = 10*16 + 2 and 122 = 15*8 + 2, so the
// partial edge blocks are exercised.
INSTANTIATE_TEST_SUITE_P(Formats, SimJpegSizes,
                         ::testing::Values(Size{160, 120}, Size{176, 144}, Size{320, 240},
                                           Size{640, 480}, Size{1280, 720}, Size{2592, 1944},
                                           Size{162, 122}));

// The frame is requested at 640x480, but its header and data describe a clean 320x240 picture.
TEST(SimJpegFaults, WrongSizeIsAValidFrameOfHalfTheSize) {
  Decoded d = Decode(Frame(640, 480, 7, MjpegFault::WrongSize));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(320, d.width);
  EXPECT_EQ(240, d.height);
  EXPECT_EQ(0, d.warnings);
}

// Only the warning count is checked: a truncated frame may still come back with ok set.
TEST(SimJpegFaults, TruncatedFrameLacksItsEndAndWarnsOnDecode) {
  std::vector<uint8_t> good = Frame(640, 480, 9), bad = Frame(640, 480, 9, MjpegFault::Truncated);
  EXPECT_LT(bad.size(), good.size());
  EXPECT_FALSE(bad[bad.size() - 2] == 0xFF && bad[bad.size() - 1] == 0xD9);
  Decoded d = Decode(bad);
  EXPECT_GT(d.warnings, 0);  // premature end of data
}

TEST(SimJpegFaults, ProgressiveAndArithmeticMarkersAreWhatTheHeaderSays) {
  // Only the header is read (headerOnly), so the check covers the SOF marker's flags without
  // decoding any scan data.
  Decoded p = Decode(Frame(320, 240, 3, MjpegFault::Progressive), true);
  ASSERT_TRUE(p.ok);
  EXPECT_TRUE(p.progressive);
  EXPECT_FALSE(p.arithmetic);
  Decoded a = Decode(Frame(320, 240, 3, MjpegFault::Arithmetic), true);
  ASSERT_TRUE(a.ok);
  EXPECT_TRUE(a.arithmetic);
  EXPECT_FALSE(a.progressive);
}

}  // namespace
}  // namespace qel::sim

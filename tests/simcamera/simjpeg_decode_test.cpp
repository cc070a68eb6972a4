// MJPEG frames of the simulated camera decoded by libjpeg-turbo.
#include <gtest/gtest.h>

#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <turbojpeg.h>

#include "sim_jpeg_encoder.h"
#include "sim_pattern.h"

namespace qel::sim {
namespace {

struct Decoded {
  bool ok = false;
  int width = 0, height = 0;
  bool progressive = false, arithmetic = false;
  int h0 = 0, v0 = 0, h1 = 0, v1 = 0;
  int warnings = 0;
  std::string comment;
  std::vector<uint8_t> gray;  // decoded luma, top row first
};

struct ErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
  int warnings = 0;
};

void OnError(j_common_ptr c) { longjmp(reinterpret_cast<ErrorMgr*>(c->err)->jump, 1); }
void OnMessage(j_common_ptr c, int level) {
  if (level < 0) ++reinterpret_cast<ErrorMgr*>(c->err)->warnings;
}

// Decodes with libjpeg to the luma plane, recording what the headers say.
Decoded Decode(const std::vector<uint8_t>& jpeg, bool headerOnly = false) {
  Decoded d;
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  if (setjmp(err.jump)) {
    d.warnings = err.warnings;
    jpeg_destroy_decompress(&cinfo);
    return d;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  d.width = static_cast<int>(cinfo.image_width);
  d.height = static_cast<int>(cinfo.image_height);
  d.progressive = cinfo.progressive_mode != 0;
  d.arithmetic = cinfo.arith_code != 0;
  d.h0 = cinfo.comp_info[0].h_samp_factor;
  d.v0 = cinfo.comp_info[0].v_samp_factor;
  d.h1 = cinfo.comp_info[1].h_samp_factor;
  d.v1 = cinfo.comp_info[1].v_samp_factor;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
    if (m->marker == JPEG_COM) d.comment.assign(reinterpret_cast<char*>(m->data), m->data_length);
  if (!headerOnly) {
    cinfo.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    d.gray.resize(static_cast<size_t>(d.width) * d.height);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = d.gray.data() + static_cast<size_t>(cinfo.output_scanline) * d.width;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
  }
  d.warnings = err.warnings;
  d.ok = true;
  jpeg_destroy_decompress(&cinfo);
  return d;
}

std::vector<uint8_t> Frame(int w, int h, uint32_t counter, MjpegFault fault = MjpegFault::None) {
  std::vector<uint8_t> yuy2(static_cast<size_t>(w) * h * 2);
  RenderYuy2(yuy2.data(), w, h, counter);
  return RenderMjpeg(yuy2.data(), w, h, counter, fault, 80);
}

struct Size {
  int w, h;
};
class SimJpegSizes : public ::testing::TestWithParam<Size> {};

TEST_P(SimJpegSizes, DecodesAsBaseline422WithThePictureAndCounter) {
  const Size s = GetParam();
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
  EXPECT_EQ(2, d.h0);
  EXPECT_EQ(1, d.v0);
  EXPECT_EQ(1, d.h1);
  EXPECT_EQ(1, d.v1);
  EXPECT_EQ("QELSIM frame=" + std::to_string(counter) + " " + std::to_string(s.w) + "x" +
                std::to_string(s.h),
            d.comment);
  EXPECT_EQ(counter, ReadCounter(s.w, [&](int x, int y) { return d.gray[static_cast<size_t>(y) * s.w + x]; }));

  // Luma everywhere within a small error of the source (the bars have sharp edges: mean error).
  double sum = 0;
  int worstInside = 0;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      int e = std::abs(int(d.gray[static_cast<size_t>(y) * s.w + x]) - int(yuy2[(static_cast<size_t>(y) * s.w + x) * 2]));
      sum += e;
      // Away from bar edges and the stripe the picture is flat.
      int bar = x * 8 / s.w, left = bar * s.w / 8, right = (bar + 1) * s.w / 8;
      if (y >= 24 && x - left >= 8 && right - x >= 8) worstInside = std::max(worstInside, e);
    }
  EXPECT_LT(sum / (double(s.w) * s.h), 3.0);
  EXPECT_LE(worstInside, 4);

  // libjpeg-turbo's own API agrees on size and subsampling.
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = -1, cs = -1;
  ASSERT_EQ(0, tjDecompressHeader3(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &h, &sub, &cs));
  EXPECT_EQ(TJSAMP_422, sub);
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  EXPECT_EQ(0, tjDecompress2(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), rgb.data(), w, 0, h, TJPF_RGB, 0));
  tjDestroy(tj);
}

INSTANTIATE_TEST_SUITE_P(Formats, SimJpegSizes,
                         ::testing::Values(Size{160, 120}, Size{176, 144}, Size{320, 240},
                                           Size{640, 480}, Size{1280, 720}, Size{2592, 1944},
                                           Size{162, 122}));

TEST(SimJpegFaults, WrongSizeIsAValidFrameOfHalfTheSize) {
  Decoded d = Decode(Frame(640, 480, 7, MjpegFault::WrongSize));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(320, d.width);
  EXPECT_EQ(240, d.height);
  EXPECT_EQ(0, d.warnings);
}

TEST(SimJpegFaults, TruncatedFrameLacksItsEndAndWarnsOnDecode) {
  std::vector<uint8_t> good = Frame(640, 480, 9), bad = Frame(640, 480, 9, MjpegFault::Truncated);
  EXPECT_LT(bad.size(), good.size());
  EXPECT_FALSE(bad[bad.size() - 2] == 0xFF && bad[bad.size() - 1] == 0xD9);
  Decoded d = Decode(bad);
  EXPECT_GT(d.warnings, 0);  // premature end of data
}

TEST(SimJpegFaults, ProgressiveAndArithmeticMarkersAreWhatTheHeaderSays) {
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

// Frames made by libjpeg-turbo decode to YUY2 within 2 levels of libjpeg-turbo's own decode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "jpeg_test_support.h"

namespace {

using jpegtest::EncodeOptions;
using jpegtest::GuardedBuffer;
using jpegtest::Sampling;

// One parameter set. A restartInterval of 0 puts no restart markers in the frame.
struct DiffCase {
  int width, height;
  Sampling sampling;
  int restartInterval;
  int quality;
};

// Builds a unique test name from the parameters, for example {640, 480, k422, 7, 75} gives
// "640x480_h2v1_rst7_q75". It uses only letters, digits and underscores, as gtest names need.
std::string Name(const ::testing::TestParamInfo<DiffCase>& info) {
  const DiffCase& c = info.param;
  return std::to_string(c.width) + "x" + std::to_string(c.height) + "_h" +
         std::to_string(c.sampling.h) + "v" + std::to_string(c.sampling.v) + "_rst" +
         std::to_string(c.restartInterval) + "_q" + std::to_string(c.quality);
}

class JpegDifferential : public ::testing::TestWithParam<DiffCase> {};

TEST_P(JpegDifferential, MatchesLibjpegTurboWithinTwoLevels) {
  const DiffCase& c = GetParam();
  EncodeOptions o;
  o.width = c.width;
  o.height = c.height;
  o.sampling = c.sampling;
  o.restartInterval = c.restartInterval;
  o.quality = c.quality;
  // The seed comes from the size, so each size has its own picture and each run the same one: for
  // 640x480 it is 640 * 31 + 480 = 20320.
  o.seed = static_cast<uint32_t>(c.width * 31 + c.height);
  const std::vector<uint8_t> jpeg = jpegtest::EncodeJpeg(o);
  const jpegtest::ReferenceFrame ref = jpegtest::ReferenceYuy2(jpeg, c.width, c.height, c.sampling);

  GuardedBuffer input(jpeg);
  // YUY2 takes two bytes per pixel. The 0xEE fill makes any byte the decoder failed to write show
  // up as a large difference from the reference.
  GuardedBuffer out(static_cast<size_t>(c.width) * c.height * 2);
  std::memset(out.data(), 0xEE, out.size());
  auto d = jpegtest::MakeDecoder();
  ASSERT_EQ(0, JpegDecodeFrame(input.data(), input.size(), d.get(), out.data(), &c.width, &c.height))
      << "error " << d->error;
  EXPECT_LE(jpegtest::MaxDifference(ref, out.data()), 2);

  // The same decoder takes the next frame as well.
  ASSERT_EQ(0, JpegDecodeFrame(input.data(), input.size(), d.get(), out.data(), &c.width, &c.height));
  EXPECT_LE(jpegtest::MaxDifference(ref, out.data()), 2);
}

// Luminance sampling factors as {h, v}: 4:2:2 doubles the horizontal factor, 4:4:0 the vertical
// one, and 4:2:0 both.
const Sampling k444{1, 1}, k422{2, 1}, k440{1, 2}, k420{2, 2};

INSTANTIATE_TEST_SUITE_P(
    Samplings, JpegDifferential,
    ::testing::Values(
        DiffCase{640, 480, k422, 0, 75}, DiffCase{640, 480, k420, 0, 75},
        DiffCase{640, 480, k444, 0, 75}, DiffCase{640, 480, k440, 0, 75},
        DiffCase{640, 480, k422, 7, 75}, DiffCase{640, 480, k420, 40, 75},
        DiffCase{640, 480, k444, 1, 75}, DiffCase{640, 480, k440, 13, 75},
        // Widths and heights that are not whole MCUs.
        DiffCase{17, 9, k422, 0, 80}, DiffCase{17, 9, k420, 1, 80}, DiffCase{17, 9, k444, 0, 80},
        DiffCase{17, 9, k440, 2, 80}, DiffCase{1, 1, k422, 0, 75}, DiffCase{1, 1, k420, 0, 75},
        DiffCase{101, 77, k422, 3, 90}, DiffCase{101, 77, k420, 0, 90},
        DiffCase{101, 77, k444, 5, 90}, DiffCase{101, 77, k440, 0, 90},
        DiffCase{1000, 30, k422, 0, 95}, DiffCase{998, 31, k420, 9, 50},
        DiffCase{333, 250, k444, 0, 35}, DiffCase{330, 251, k440, 4, 60},
        // High quality: large coefficients and long codes.
        DiffCase{128, 64, k422, 0, 100}, DiffCase{128, 64, k420, 0, 100},
        DiffCase{1280, 720, k422, 0, 85}, DiffCase{1920, 1080, k420, 16, 85},
        // The largest frame, in every layout.
        DiffCase{2592, 1944, k422, 0, 75}, DiffCase{2592, 1944, k420, 100, 75},
        DiffCase{2592, 1944, k444, 0, 75}, DiffCase{2592, 1944, k440, 0, 75},
        DiffCase{2590, 1943, k422, 50, 75}),
    Name);

}  // namespace

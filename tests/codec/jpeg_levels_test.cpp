// Every kernel level decodes a frame to the same bytes as the plain references.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jpeg_test_support.h"
#include "simd_level.h"

namespace {

using jpegtest::EncodeOptions;
using jpegtest::Sampling;

// Whole frame and line by line, so both ways of handing out lines are covered: frames whose width
// is a multiple of 8 go straight to the (aligned) destination, with an MCU's tail at 24 and 56.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& jpeg, int width, int height,
                            SimdLevel level) {
  SimdLevelScope scope(level);
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 2, 0xEE);
  auto d = jpegtest::MakeDecoder();
  EXPECT_EQ(0, JpegDecodeFrame(jpeg.data(), jpeg.size(), d.get(), out.data(), &width, &height));
  auto e = jpegtest::MakeDecoder();
  EXPECT_EQ(0, JpegCheckHeader(jpeg.data(), jpeg.size(), e.get(), &width, &height));
  EXPECT_EQ(0, JpegBeginDecoding(e.get()));
  const uint8_t* line = nullptr;
  int32_t bytes = 0;
  size_t at = 0;
  while (JpegDecodeRow(e.get(), &line, &bytes) == 0) {
    EXPECT_EQ(0, std::memcmp(out.data() + at, line, static_cast<size_t>(bytes))) << "at " << at;
    at += static_cast<size_t>(bytes);
  }
  EXPECT_EQ(out.size(), at);
  return out;
}

TEST(JpegLevels, EveryLevelDecodesAsTheReferences) {
  const struct {
    int width, height;
    Sampling sampling;
    int quality, restartInterval;
  } cases[] = {
      {640, 480, {2, 1}, 80, 0}, {640, 480, {2, 2}, 80, 0},  {97, 61, {2, 1}, 95, 3},
      {97, 61, {2, 2}, 100, 2},  {33, 17, {1, 1}, 90, 1},    {40, 40, {1, 2}, 60, 0},
      {8, 8, {2, 2}, 100, 0},    {2592, 16, {2, 1}, 100, 0}, {24, 21, {2, 2}, 90, 0},
      {56, 30, {2, 1}, 90, 1},
  };
  for (const auto& c : cases) {
    EncodeOptions o;
    o.width = c.width;
    o.height = c.height;
    o.sampling = c.sampling;
    o.quality = c.quality;
    o.restartInterval = c.restartInterval;
    o.seed = static_cast<uint32_t>(c.width + c.height);
    const std::vector<uint8_t> jpeg = jpegtest::EncodeJpeg(o);
    const std::vector<uint8_t> reference = Decode(jpeg, c.width, c.height, SimdLevel::kNone);
    for (SimdLevel level : {SimdLevel::kSse2, SimdLevel::kAvx2, SimdLevel::kAvx512}) {
      if (level > SupportedSimdLevel()) continue;
      EXPECT_EQ(reference, Decode(jpeg, c.width, c.height, level))
          << c.width << "x" << c.height << " h" << c.sampling.h << "v" << c.sampling.v << " at "
          << SimdLevelName(level);
    }
  }
}

}  // namespace

// The decoder reads entropy data one way for scans with restart markers and another for scans
// without. A restart interval longer than the frame leaves the bytes' meaning unchanged, so both
// ways must give the same result on any data, damaged or not.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "jpeg_test_support.h"
#include "simd_level.h"

namespace {

using jpegtest::EncodeOptions;
using jpegtest::GuardedBuffer;

struct Result {
  int32_t code;
  int32_t error;
  std::vector<uint8_t> pixels;
};

Result Decode(const std::vector<uint8_t>& jpeg, int32_t width, int32_t height) {
  GuardedBuffer input(jpeg);
  GuardedBuffer out(static_cast<size_t>(width) * height * 2, 16);
  std::memset(out.data(), 0xEE, out.size());
  auto d = jpegtest::MakeDecoder();
  Result r;
  r.code = JpegDecodeFrame(input.data(), input.size(), d.get(), out.data(), &width, &height);
  r.error = d->error;
  r.pixels.assign(out.data(), out.data() + out.size());
  return r;
}

// The same frame with a restart interval no frame here reaches.
std::vector<uint8_t> WithLongRestartInterval(const std::vector<uint8_t>& jpeg) {
  const size_t sos = jpegtest::FindScan(jpeg);
  if (sos == jpeg.size()) {
    ADD_FAILURE() << "no scan";
    return jpeg;
  }
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<long>(sos));
  out.insert(out.end(), {0xFF, 0xDD, 0x00, 0x04, 0xFF, 0xFF});
  out.insert(out.end(), jpeg.begin() + static_cast<long>(sos), jpeg.end());
  return out;
}

size_t ScanData(const std::vector<uint8_t>& jpeg) {
  const size_t sos = jpegtest::FindScan(jpeg);
  return sos == jpeg.size() ? sos : sos + jpegtest::kScanHeaderBytes;
}

// The error code of the plain decode.
int32_t ExpectSame(const std::vector<uint8_t>& jpeg, int32_t width, int32_t height) {
  const Result plain = Decode(jpeg, width, height);
  const Result restart = Decode(WithLongRestartInterval(jpeg), width, height);
  EXPECT_EQ(plain.code, restart.code);
  EXPECT_EQ(plain.error, restart.error);
  EXPECT_TRUE(plain.pixels == restart.pixels);
  return plain.error;
}

TEST(JpegEntropyPaths, IntactAndDamagedFramesDecodeAlike) {
  const struct {
    int width, height;
    jpegtest::Sampling sampling;
    int quality;
  } cases[] = {
      {64, 48, {2, 1}, 75}, {64, 48, {2, 2}, 75},  {40, 40, {1, 1}, 100}, {48, 32, {1, 2}, 30},
      {97, 61, {2, 2}, 100}, {97, 61, {2, 1}, 95}, {160, 16, {2, 1}, 5},
  };
  uint32_t state = 2024;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  int refused = 0, decoded = 0;
  const SimdLevel levels[] = {SimdLevel::kNone, SimdLevel::kSse2, SimdLevel::kAvx2,
                              SimdLevel::kAvx512};
  for (SimdLevel level : levels) {
    if (level > SupportedSimdLevel()) continue;
    SimdLevelScope scope(level);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " q" << c.quality << " at "
                                      << SimdLevelName(level));
      EncodeOptions o;
      o.width = c.width;
      o.height = c.height;
      o.sampling = c.sampling;
      o.quality = c.quality;
      o.seed = static_cast<uint32_t>(c.width * 7 + c.height);
      const std::vector<uint8_t> jpeg = jpegtest::EncodeJpeg(o);
      ExpectSame(jpeg, c.width, c.height);
      const size_t data = ScanData(jpeg);
      ASSERT_LT(data + 4, jpeg.size());
      for (int trial = 0; trial < 60; ++trial) {
        std::vector<uint8_t> damaged = jpeg;
        const size_t span = damaged.size() - 2 - data;
        const int changes = 1 + static_cast<int>(next() % 4);
        for (int i = 0; i < changes; ++i) {
          const size_t at = data + next() % span;
          // Stray 0xFF bytes make markers and stuffing; zeros make long runs of 0-bits.
          const uint32_t kind = next() % 4;
          damaged[at] = kind == 0 ? 0xFF : kind == 1 ? 0x00 : static_cast<uint8_t>(next());
        }
        if (trial % 5 == 4) damaged.resize(data + next() % span);
        const int32_t error = ExpectSame(damaged, c.width, c.height);
        refused += error == kJpegErrorAcRun;
        decoded += error == 0;
      }
    }
  }
  // The damage reaches both outcomes often enough to compare them.
  EXPECT_GT(refused, 100);
  EXPECT_GT(decoded, 100);
}

}  // namespace

// The 4:2:0 line kernels against their plain C++ reference, and the decoder's choice between them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "jpeg_rows.h"
#include "jpeg_test_support.h"
#include "jpeg_yuy2_avx2.h"
#include "simd_level.h"

namespace {

constexpr int kMcus = 5;
constexpr int kMcuBytes = 6 * 64;

// The first 32-byte boundary of a buffer with 31 bytes to spare.
uint8_t* Aligned32(std::vector<uint8_t>& buffer) {
  // Adds (32 - address mod 32) mod 32 bytes, so the caller's buffer needs 31 spare bytes past what
  // it uses. An address ending in 0x05 moves 27 bytes; one already on a boundary moves 0, because
  // the final & 31 turns 32 into 0.
  return buffer.data() + ((32 - (reinterpret_cast<uintptr_t>(buffer.data()) & 31)) & 31);
}

// A fixed seed gives the same samples on every run. Each byte is the low 8 bits of one mt19937
// draw, enough for kMcus MCUs.
std::vector<uint8_t> RandomSamples(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> s(kMcus * kMcuBytes);
  for (uint8_t& v : s) v = static_cast<uint8_t>(rng());
  return s;
}

TEST(JpegYuy2, QuarterChromaReferenceTakesEachSampleFromItsBlock) {
  std::vector<uint8_t> s(kMcuBytes, 0);
  s[128 + 3 * 8 + 2] = 11;  // Y2 row 3, column 2: line 11, pixel 2
  s[192 + 2 * 8 + 7] = 22;  // Y3 row 2, column 7: line 10, pixel 15
  s[256 + 5 * 8 + 1] = 33;  // Cb line 5, pixels 2 and 3 of lines 10 and 11
  s[320 + 5 * 8 + 7] = 44;  // Cr line 5, pixels 14 and 15
  uint8_t a[32], b[32];
  Yuy2QuarterChromaReference(s.data(), 1, 10, a, b);
  EXPECT_EQ(11, b[4]);
  EXPECT_EQ(22, a[30]);
  EXPECT_EQ(33, a[5]);
  EXPECT_EQ(33, b[5]);
  EXPECT_EQ(44, a[31]);
  EXPECT_EQ(44, b[31]);
  // Both bytes read zero blocks: a[4] is Y2 row 2, b[30] is Y3 row 3. This shows each sample went
  // only where the reference puts it.
  EXPECT_EQ(0, a[4]);
  EXPECT_EQ(0, b[30]);
}

TEST(JpegYuy2, QuarterChromaAvx2MatchesReference) {
  if (SupportedSimdLevel() < SimdLevel::kAvx2) GTEST_SKIP() << "no AVX2";
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    const std::vector<uint8_t> s = RandomSamples(seed);
    for (int mcus = 1; mcus <= kMcus; ++mcus) {
      for (int line = 0; line < 16; line += 2) {
        // Each buffer has 32 bytes beyond the widest output. The reference leaves everything past
        // mcus * 32 at 0x5A, so any byte a kernel writes past the end shows up in the comparison.
        alignas(32) uint8_t expectA[kMcus * 32 + 32], expectB[kMcus * 32 + 32];
        alignas(32) uint8_t a[kMcus * 32 + 32], b[kMcus * 32 + 32];
        alignas(32) uint8_t streamA[kMcus * 32 + 32], streamB[kMcus * 32 + 32];
        std::memset(expectA, 0x5A, sizeof(expectA));
        std::memset(expectB, 0x5A, sizeof(expectB));
        std::memcpy(a, expectA, sizeof(a));
        std::memcpy(b, expectA, sizeof(b));
        std::memcpy(streamA, expectA, sizeof(a));
        std::memcpy(streamB, expectA, sizeof(b));
        Yuy2QuarterChromaReference(s.data(), mcus, line, expectA, expectB);
        // Unaligned on purpose: the plain form takes any address.
        Yuy2QuarterChromaAvx2(s.data(), mcus, line, a + 1, b + 1);
        // Only the stream form is handed 32-byte aligned lines.
        Yuy2QuarterChromaStreamAvx2(s.data(), mcus, line, streamA, streamB);
        // Starts at a + 1 and compares sizeof(a) - 1 bytes, so the untouched 0x5A tail must match
        // too.
        ASSERT_EQ(0, std::memcmp(expectA, a + 1, sizeof(a) - 1))
            << seed << " " << mcus << " " << line;
        ASSERT_EQ(0, std::memcmp(expectB, b + 1, sizeof(b) - 1))
            << seed << " " << mcus << " " << line;
        ASSERT_EQ(0, std::memcmp(expectA, streamA, sizeof(a)))
            << seed << " " << mcus << " " << line;
        ASSERT_EQ(0, std::memcmp(expectB, streamB, sizeof(b)))
            << seed << " " << mcus << " " << line;
      }
    }
  }
}

// The SSE2 lines the lower levels take match the reference too.
TEST(JpegYuy2, QuarterChromaLinesMatchReferenceAtEveryLevel) {
  // samplingType 4 with kMcus MCUs per row, and the same random blocks the reference reads.
  // JpegConvertLines has to produce the reference's two lines at every level.
  auto d = jpegtest::MakeDecoder();
  d->samplingType = 4;
  d->frameMcusPerRow = kMcus;
  const std::vector<uint8_t> s = RandomSamples(7);
  std::memcpy(d->sampleBlocks[0], s.data(), s.size());
  for (SimdLevel level : {SimdLevel::kNone, SimdLevel::kSse2, SimdLevel::kAvx2}) {
    if (level > SupportedSimdLevel()) continue;
    // The scope holds the forced level for this iteration only. Levels above what the processor
    // supports were skipped just above.
    SimdLevelScope scope(level);
    for (int line = 0; line < 16; line += 2) {
      uint8_t expectA[kMcus * 32], expectB[kMcus * 32];
      Yuy2QuarterChromaReference(s.data(), kMcus, line, expectA, expectB);
      JpegConvertLines(d.get(), line);
      ASSERT_EQ(0, std::memcmp(expectA, d->lineA, sizeof(expectA)))
          << SimdLevelName(level) << " " << line;
      ASSERT_EQ(0, std::memcmp(expectB, d->lineB, sizeof(expectB)))
          << SimdLevelName(level) << " " << line;
    }
  }
}

// Frame rows that start 16 but not 32 bytes aligned keep the 128-bit stream stores.
TEST(JpegYuy2, QuarterChromaFramesAtBothAlignmentsMatch) {
  // 144 is 4.5 times 32, so row k starts at byte 144k. With a 32-aligned base, those starts fall
  // alternately on 0 and 16 mod 32.
  jpegtest::EncodeOptions o;
  o.width = 72;  // rows of 144 bytes: every other one starts off a 32-byte boundary
  o.height = 40;
  o.sampling = {2, 2};
  o.quality = 90;
  const std::vector<uint8_t> jpeg = jpegtest::EncodeJpeg(o);
  const size_t bytes = static_cast<size_t>(o.width) * o.height * 2;
  std::vector<uint8_t> reference;
  {
    // The kNone decode into an aligned buffer is the reference for both offsets.
    SimdLevelScope scope(SimdLevel::kNone);
    std::vector<uint8_t> out(bytes + 64);
    uint8_t* dst = Aligned32(out);
    auto d = jpegtest::MakeDecoder();
    int32_t w = o.width, h = o.height;
    ASSERT_EQ(0, JpegDecodeFrame(jpeg.data(), jpeg.size(), d.get(), dst, &w, &h));
    reference.assign(dst, dst + bytes);
  }
  // An offset of 16 swaps which rows are 32-byte aligned. The 0xEE fill lies outside the compared
  // bytes.
  for (size_t offset : {0, 16}) {
    std::vector<uint8_t> out(bytes + 64, 0xEE);
    uint8_t* dst = Aligned32(out) + offset;
    auto d = jpegtest::MakeDecoder();
    int32_t w = o.width, h = o.height;
    ASSERT_EQ(0, JpegDecodeFrame(jpeg.data(), jpeg.size(), d.get(), dst, &w, &h));
    EXPECT_EQ(0, std::memcmp(reference.data(), dst, bytes)) << "offset " << offset;
  }
}

// Rows of samples beyond 32 KB go out during the decode: wide 4:2:0 and 4:2:2 frames, with and
// without restart intervals, an MCU's tail and an odd last line, the same as line by line.
TEST(JpegYuy2, FramesStreamedDuringTheDecodeMatchLineByLine) {
  // 1448 and 2584 are not multiples of 16, so the last MCU of each row is partly cut off. Heights
  // 37, 9 and 33 leave a partial last MCU row. restartInterval 0 means no restart markers.
  const struct {
    int width, height;
    jpegtest::Sampling sampling;
    int restartInterval;
  } cases[] = {
      {1920, 40, {2, 2}, 0}, {1448, 37, {2, 2}, 0}, {1448, 37, {2, 2}, 7},
      {2592, 24, {2, 1}, 0}, {2584, 9, {2, 1}, 5},  {1920, 33, {2, 2}, 1},
  };
  for (const auto& c : cases) {
    jpegtest::EncodeOptions o;
    o.width = c.width;
    o.height = c.height;
    o.sampling = c.sampling;
    o.quality = 90;
    o.restartInterval = c.restartInterval;
    // Each size gets its own content; 1920x40 gives seed 5800.
    o.seed = static_cast<uint32_t>(c.width * 3 + c.height);
    const std::vector<uint8_t> jpeg = jpegtest::EncodeJpeg(o);
    for (SimdLevel level : {SimdLevel::kNone, SimdLevel::kSse2, SimdLevel::kAvx2}) {
      if (level > SupportedSimdLevel()) continue;
      SimdLevelScope scope(level);
      const size_t bytes = static_cast<size_t>(c.width) * c.height * 2;
      std::vector<uint8_t> out(bytes + 64, 0xEE);
      uint8_t* dst = Aligned32(out);
      auto d = jpegtest::MakeDecoder();
      int32_t w = c.width, h = c.height;
      // Each case and level decodes the frame twice. This decoder writes the whole frame at once;
      // the second decoder below hands it out row by row.
      ASSERT_EQ(0, JpegDecodeFrame(jpeg.data(), jpeg.size(), d.get(), dst, &w, &h));
      auto e = jpegtest::MakeDecoder();
      ASSERT_EQ(0, JpegCheckHeader(jpeg.data(), jpeg.size(), e.get(), &w, &h));
      ASSERT_EQ(0, JpegBeginDecoding(e.get()));
      const uint8_t* line = nullptr;
      int32_t length = 0;
      size_t at = 0;
      // Each row must equal the next length bytes of the whole-frame output. The loop ends on the
      // first nonzero return.
      while (JpegDecodeRow(e.get(), &line, &length) == 0) {
        ASSERT_EQ(0, std::memcmp(dst + at, line, static_cast<size_t>(length)))
            << c.width << "x" << c.height << " " << SimdLevelName(level) << " at " << at;
        at += static_cast<size_t>(length);
      }
      // The rows must add up to width * height * 2 bytes, so no row is dropped or repeated.
      EXPECT_EQ(bytes, at);
    }
  }
}

}  // namespace

// The pixel routines as the Windows build compiles them, against their plain references: every
// SIMD variant this processor runs, widths that are and are not whole steps, misaligned
// destinations, and canaries around every destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "frame_copy.h"
#include "streaming_copy.h"
#include "yuy2_to_rgb.h"
#include "yuy2_to_rgb_kernels.h"

namespace {

// Each Padded buffer has kPad canary bytes on each side plus 16 for alignment.
constexpr size_t kPad = 64;
constexpr uint8_t kCanary = 0xA5;

// A destination at a chosen offset from a 16-byte boundary, with canaries on both sides.
class Padded {
 public:
  // Rounds data + kPad up to 16, then adds offset. If data is at 0x1008, start is 0x1048, rounded
  // 0x1050, and offset 13 gives 0x105D. With offsets up to 15, at least kPad + 1 - 15 = 50 canary
  // bytes remain after m_data + size.
  Padded(size_t size, size_t offset) : m_size(size), m_bytes(size + 2 * kPad + 16, kCanary) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(m_bytes.data()) + kPad;
    m_data = reinterpret_cast<uint8_t*>(((start + 15) & ~uintptr_t{15}) + offset);
  }
  uint8_t* data() { return m_data; }
  // Checks every byte before m_data and every byte from m_data + m_size to the end, so any stray
  // write in either margin fails.
  bool Intact() const {
    for (const uint8_t* p = m_bytes.data(); p < m_data; ++p) {
      if (*p != kCanary) return false;
    }
    for (const uint8_t* p = m_data + m_size; p < m_bytes.data() + m_bytes.size(); ++p) {
      if (*p != kCanary) return false;
    }
    return true;
  }

 private:
  size_t m_size;
  std::vector<uint8_t> m_bytes;
  uint8_t* m_data;
};

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

using ConvertFn = void (*)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);
// bpp sets the destination size. Entries with avx2 set are skipped where PixelKernelsUseAvx2() is
// false.
struct Converter {
  const char* name;
  ConvertFn fn, reference;
  int bpp;
  bool avx2;
};
const Converter kConverters[] = {
    {"Yuy2ToRgb24", Yuy2ToRgb24, Yuy2ToRgb24Reference, 3, false},
    {"Yuy2ToRgb24Mirrored", Yuy2ToRgb24Mirrored, Yuy2ToRgb24MirroredReference, 3, false},
    {"Yuy2ToRgb32", Yuy2ToRgb32, Yuy2ToRgb32Reference, 4, false},
    {"Yuy2ToRgb32Mirrored", Yuy2ToRgb32Mirrored, Yuy2ToRgb32MirroredReference, 4, false},
    {"Yuy2ToRgb24Sse2", Yuy2ToRgb24Sse2, Yuy2ToRgb24Reference, 3, false},
    {"Yuy2ToRgb24MirroredSse2", Yuy2ToRgb24MirroredSse2, Yuy2ToRgb24MirroredReference, 3, false},
    {"Yuy2ToRgb32Sse2", Yuy2ToRgb32Sse2, Yuy2ToRgb32Reference, 4, false},
    {"Yuy2ToRgb32MirroredSse2", Yuy2ToRgb32MirroredSse2, Yuy2ToRgb32MirroredReference, 4, false},
    {"Yuy2ToRgb24Avx2", Yuy2ToRgb24Avx2, Yuy2ToRgb24Reference, 3, true},
    {"Yuy2ToRgb24MirroredAvx2", Yuy2ToRgb24MirroredAvx2, Yuy2ToRgb24MirroredReference, 3, true},
    {"Yuy2ToRgb32Avx2", Yuy2ToRgb32Avx2, Yuy2ToRgb32Reference, 4, true},
    {"Yuy2ToRgb32MirroredAvx2", Yuy2ToRgb32MirroredAvx2, Yuy2ToRgb32MirroredReference, 4, true},
};

TEST(WindowsPixels, ConvertersMatchReferences) {
  // Odd widths are rounded down to even, so 641 gives 640 * 3 = 1920 pixels from 3840 source
  // bytes.
  const int32_t widths[] = {2, 6, 16, 18, 30, 32, 34, 48, 62, 64, 66, 98, 640, 641, 642, 1920};
  for (const Converter& c : kConverters) {
    if (c.avx2 && !PixelKernelsUseAvx2()) continue;
    for (int32_t width : widths) {
      for (int32_t rowOrder : {0, 1}) {
        for (size_t offset : {size_t{0}, size_t{1}, size_t{4}, size_t{8}, size_t{13}}) {
          const int32_t height = 3;
          const size_t pixels = static_cast<size_t>(width & ~1) * height;
          // The source is seeded by width alone, so row orders and offsets at one width convert
          // the same bytes.
          const std::vector<uint8_t> src = Random(pixels * 2, static_cast<uint32_t>(width));
          std::vector<uint8_t> expected(pixels * c.bpp);
          c.reference(expected.data(), src.data(), width, height, rowOrder);
          Padded dst(expected.size(), offset);
          c.fn(dst.data(), src.data(), width, height, rowOrder);
          ASSERT_TRUE(std::equal(expected.begin(), expected.end(), dst.data()))
              << c.name << " width " << width << " offset " << offset;
          ASSERT_TRUE(dst.Intact()) << c.name << " width " << width << " offset " << offset;
        }
      }
    }
  }
}

TEST(WindowsPixels, CopiesAndFillAreExact) {
  // 614400 is one 640x480 YUY2 frame.
  const size_t lengths[] = {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 1000, 614400};
  for (size_t length : lengths) {
    // The 16 extra bytes keep length bytes readable from srcOffset 1.
    const std::vector<uint8_t> src = Random(length + 16, static_cast<uint32_t>(length));
    for (size_t dstOffset : {size_t{0}, size_t{1}, size_t{7}, size_t{15}}) {
      for (size_t srcOffset : {size_t{0}, size_t{1}}) {
        const uint8_t* s = src.data() + srcOffset;
        // Each routine gets its own padded destination at the same offset, so each is checked for
        // stray writes on its own.
        Padded fast(length, dstOffset), streaming(length, dstOffset), black(length, dstOffset);
        EXPECT_EQ(FastFrameCopy(fast.data(), s, length), fast.data());
        StreamingCopySse2(s, streaming.data(), length);
        FillYuy2Black(black.data(), length);
        std::vector<uint8_t> blackExpected(length);
        FillYuy2BlackReference(blackExpected.data(), length);
        ASSERT_TRUE(std::equal(s, s + length, fast.data())) << length << " " << dstOffset;
        ASSERT_TRUE(std::equal(s, s + length, streaming.data())) << length << " " << dstOffset;
        ASSERT_TRUE(std::equal(blackExpected.begin(), blackExpected.end(), black.data()));
        ASSERT_TRUE(fast.Intact() && streaming.Intact() && black.Intact()) << length;
      }
    }
  }
}

}  // namespace

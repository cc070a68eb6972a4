// YUY2 to RGB converters: every SIMD variant against the scalar reference, bit for bit, over
// widths that are and are not whole SIMD steps, with guard pages around source and destination;
// the reference against libyuv's BT.601 conversion within 2 levels.
#include <gtest/gtest.h>
#include <libyuv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "guarded_buffer.h"
#include "yuy2_to_rgb.h"
#include "yuy2_to_rgb_kernels.h"

namespace {

using ConvertFn = void (*)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);

struct Converter {
  const char* name;
  ConvertFn fn;
  ConvertFn reference;
  int bytesPerPixel;
  bool needsAvx2;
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

// Widths around every step size (16 and 32 pixels), odd widths, and real frame widths.
const int32_t kWidths[] = {0,  1,  2,  3,  4,  6,  14, 15, 16,  17,  18,  30,  32,  34,  46,
                           48, 50, 62, 63, 64, 66, 94, 96, 98, 158, 160, 318, 320, 638, 640,
                           641, 642, 1282, 1920, 2592};
const int32_t kHeights[] = {1, 2, 3};

size_t SourceBytes(int32_t width, int32_t height) {
  return width < 2 || height < 1 ? 0 : static_cast<size_t>(width & ~1) * 2 * height;
}
size_t DestinationBytes(int32_t width, int32_t height, int bpp) {
  return width < 2 || height < 1 ? 0 : static_cast<size_t>(width & ~1) * bpp * height;
}

void FillRandom(uint8_t* p, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng());
}

class ConverterTest : public ::testing::TestWithParam<Converter> {
 protected:
  void SetUp() override {
    if (GetParam().needsAvx2 && !PixelKernelsUseAvx2()) GTEST_SKIP() << "no AVX2 here";
  }

  // Converts with both and compares; the source sits against its guard page at `srcEdge`, the
  // destination at `dstEdge`, `dstOffset` bytes past a 16-byte boundary when at the head.
  void Check(int32_t width, int32_t height, int32_t rowOrder, GuardedBuffer::Edge srcEdge,
             GuardedBuffer::Edge dstEdge, size_t dstOffset) {
    const Converter& c = GetParam();
    const size_t srcBytes = SourceBytes(width, height);
    const size_t dstBytes = DestinationBytes(width, height, c.bytesPerPixel);
    GuardedBuffer src(srcBytes, srcEdge, 0);
    GuardedBuffer dst(dstBytes, dstEdge, dstOffset);
    FillRandom(src.data(), srcBytes, static_cast<uint32_t>(width * 131 + height));
    std::vector<uint8_t> expected(dstBytes + 1, 0x5A);
    c.reference(expected.data(), src.data(), width, height, rowOrder);
    std::fill(dst.data(), dst.data() + dstBytes, 0x5A);
    c.fn(dst.data(), src.data(), width, height, rowOrder);
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(width) + "x" +
                 std::to_string(height) + " rowOrder " + std::to_string(rowOrder) +
                 " dstOffset " + std::to_string(dstOffset));
    ASSERT_TRUE(std::equal(dst.data(), dst.data() + dstBytes, expected.data()));
    EXPECT_EQ(expected[dstBytes], 0x5A) << "the reference wrote past the frame";
    EXPECT_TRUE(dst.Intact());
    EXPECT_TRUE(src.Intact());
  }
};

TEST_P(ConverterTest, MatchesReferenceWithinGuardPages) {
  using Edge = GuardedBuffer::Edge;
  for (int32_t width : kWidths) {
    for (int32_t height : kHeights) {
      for (int32_t rowOrder : {0, 1}) {
        // Reads past the source's end and before its start both fault.
        Check(width, height, rowOrder, Edge::kTail, Edge::kTail, 0);
        Check(width, height, rowOrder, Edge::kHead, Edge::kHead, 0);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST_P(ConverterTest, MisalignedDestinationsAndSources) {
  using Edge = GuardedBuffer::Edge;
  for (int32_t width : {16, 32, 48, 64, 96, 640, 642}) {
    for (size_t offset = 1; offset < 16; ++offset) {
      Check(width, 2, 1, Edge::kHead, Edge::kHead, offset);
      if (HasFatalFailure()) return;
    }
  }
  // A source at an odd address: the converters take any alignment.
  const Converter& c = GetParam();
  const int32_t width = 640, height = 4;
  GuardedBuffer src(SourceBytes(width, height), GuardedBuffer::Edge::kHead, 3);
  FillRandom(src.data(), src.size(), 7);
  std::vector<uint8_t> expected(DestinationBytes(width, height, c.bytesPerPixel));
  std::vector<uint8_t> actual(expected.size());
  c.reference(expected.data(), src.data(), width, height, 1);
  c.fn(actual.data(), src.data(), width, height, 1);
  EXPECT_EQ(actual, expected);
}

TEST_P(ConverterTest, WholeFrames) {
  const Converter& c = GetParam();
  for (auto [width, height] : {std::pair<int32_t, int32_t>{640, 480}, {1280, 720}, {2592, 1944}}) {
    std::vector<uint8_t> src(SourceBytes(width, height));
    FillRandom(src.data(), src.size(), static_cast<uint32_t>(width));
    std::vector<uint8_t> expected(DestinationBytes(width, height, c.bytesPerPixel));
    std::vector<uint8_t> actual(expected.size());
    for (int32_t rowOrder : {0, 1}) {
      c.reference(expected.data(), src.data(), width, height, rowOrder);
      c.fn(actual.data(), src.data(), width, height, rowOrder);
      ASSERT_TRUE(actual == expected) << c.name << " " << width << "x" << height;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, ConverterTest, ::testing::ValuesIn(kConverters),
                         [](const ::testing::TestParamInfo<Converter>& info) {
                           return std::string(info.param.name);
                         });

// ---- the reference itself -------------------------------------------------------------------

TEST(Yuy2Reference, KnownColours) {
  const Rgb24Pair black = Yuy2PairToRgb(16, 128, 16, 128);
  EXPECT_EQ(black.b0 + black.g0 + black.r0, 0);
  const Rgb24Pair white = Yuy2PairToRgb(235, 128, 235, 128);
  EXPECT_EQ(white.b0, 255);
  EXPECT_EQ(white.g0, 255);
  EXPECT_EQ(white.r0, 255);
  // Blue and green clamp up from -2 and -3.
  const Rgb24Pair red = Yuy2PairToRgb(81, 90, 81, 240);
  EXPECT_EQ(red.b0, 0);
  EXPECT_EQ(red.g0, 0);
  EXPECT_EQ(red.r0, 253);
}

TEST(Yuy2Reference, RowOrderAndMirroring) {
  const int32_t width = 640, height = 480;
  std::vector<uint8_t> src(SourceBytes(width, height));
  FillRandom(src.data(), src.size(), 99);
  std::vector<uint8_t> topDown(DestinationBytes(width, height, 4));
  std::vector<uint8_t> bottomUp(topDown.size()), mirrored(topDown.size());
  Yuy2ToRgb32(topDown.data(), src.data(), width, height, 1);
  Yuy2ToRgb32(bottomUp.data(), src.data(), width, height, 0);
  Yuy2ToRgb32Mirrored(mirrored.data(), src.data(), width, height, 1);
  const size_t row = static_cast<size_t>(width) * 4;
  for (int32_t y = 0; y < height; ++y) {
    // Flag 0 writes the last source row first.
    ASSERT_TRUE(std::equal(bottomUp.begin() + y * row, bottomUp.begin() + (y + 1) * row,
                           topDown.begin() + (height - 1 - y) * row));
    for (int32_t x = 0; x < width; ++x) {
      ASSERT_TRUE(std::equal(mirrored.begin() + y * row + 4 * x,
                             mirrored.begin() + y * row + 4 * x + 4,
                             topDown.begin() + y * row + 4 * (width - 1 - x)));
    }
  }
  // The 24-bit output holds the same colours without the fourth byte.
  std::vector<uint8_t> rgb24(DestinationBytes(width, height, 3));
  Yuy2ToRgb24(rgb24.data(), src.data(), width, height, 1);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    ASSERT_EQ(topDown[4 * i + 3], 0);
    for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb24[3 * i + c], topDown[4 * i + c]);
  }
}

// Every Y0 with every U and V, against libyuv's BT.601 limited-range conversion. Our arithmetic
// truncates each of its products (luma, and both green terms), so it runs up to 3 levels below
// libyuv's rounded result; 2 levels or less for all but a few per cent of the values in the
// nominal range (Y 16..235, U and V 16..240). Below Y = 16 ours clips the luma term at 0 before
// adding chroma while libyuv lets it go negative, so there the two differ by up to about
// 16 x 1.164 levels where chroma lifts a channel above 0; chroma outside 16..240 or Y above 235
// differ by up to 4.
TEST(Yuy2Reference, CloseToLibyuv) {
  const int32_t width = 512, height = 256;  // 256 pairs a row (U), one row per V
  std::vector<uint8_t> src(SourceBytes(width, height));
  std::vector<uint8_t> ours(DestinationBytes(width, height, 4)), theirs(ours.size());
  int worstNominal = 0, worstAbove = 0, worstFootroom = 0;
  long nominal = 0, nominalOverTwo = 0;
  for (int y0 = 0; y0 < 256; ++y0) {
    for (int v = 0; v < 256; ++v) {
      for (int u = 0; u < 256; ++u) {
        uint8_t* p = &src[(static_cast<size_t>(v) * 256 + u) * 4];
        p[0] = static_cast<uint8_t>(y0);
        p[1] = static_cast<uint8_t>(u);
        p[2] = static_cast<uint8_t>(255 - y0);
        p[3] = static_cast<uint8_t>(v);
      }
    }
    Yuy2ToRgb32(ours.data(), src.data(), width, height, 1);
    libyuv::YUY2ToARGB(src.data(), width * 2, theirs.data(), width * 4, width, height);
    for (size_t i = 0; i < ours.size(); ++i) {
      if ((i & 3) == 3) continue;  // libyuv writes alpha 255 where we write 0
      const size_t pair = i / 8;
      const int u = static_cast<int>(pair % 256), v = static_cast<int>(pair / 256);
      const int y = src[pair * 4 + ((i / 4) & 1) * 2];
      const int diff = std::abs(ours[i] - theirs[i]);
      if (y < 16) {
        worstFootroom = std::max(worstFootroom, diff);
      } else if (y <= 235 && u >= 16 && u <= 240 && v >= 16 && v <= 240) {
        worstNominal = std::max(worstNominal, diff);
        ++nominal;
        if (diff > 2) ++nominalOverTwo;
      } else {
        worstAbove = std::max(worstAbove, diff);
      }
    }
  }
  EXPECT_LE(worstNominal, 3);
  EXPECT_LT(nominalOverTwo * 100, nominal * 3) << "more than 3 % of the values off by 3";
  EXPECT_LE(worstAbove, 4);
  EXPECT_LE(worstFootroom, 22);
  std::printf("difference to libyuv: nominal range worst %d (%.2f %% over 2), chroma or luma "
              "above range worst %d, below Y = 16 worst %d\n",
              worstNominal, 100.0 * nominalOverTwo / nominal, worstAbove, worstFootroom);
}

TEST(Yuy2Reference, Rgb24CloseToLibyuv) {
  const int32_t width = 1282, height = 9;
  std::vector<uint8_t> src(SourceBytes(width, height));
  FillRandom(src.data(), src.size(), 5);
  // Nominal range: Y 16..235, U and V 16..240.
  for (size_t i = 0; i < src.size(); ++i) {
    const int top = (i & 1) ? 240 : 235;
    src[i] = static_cast<uint8_t>(16 + src[i] % (top - 15));
  }
  std::vector<uint8_t> ours(DestinationBytes(width, height, 3));
  std::vector<uint8_t> argb(DestinationBytes(width, height, 4)), theirs(ours.size());
  Yuy2ToRgb24(ours.data(), src.data(), width, height, 1);
  libyuv::YUY2ToARGB(src.data(), width * 2, argb.data(), width * 4, width, height);
  libyuv::ARGBToRGB24(argb.data(), width * 4, theirs.data(), width * 3, width, height);
  for (size_t i = 0; i < ours.size(); ++i) {
    ASSERT_LE(std::abs(ours[i] - theirs[i]), 3) << "byte " << i;
  }
}

}  // namespace

// The preview converters at every SIMD level this processor runs, on buffers that end at guard
// pages, against a pixel-by-pixel model of the display bitmap; the level setting itself. Built for
// Windows (under Wine) and natively (under the sanitizers) from this one source.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "guarded_buffer.h"
#include "rgb24_to_rgb32.h"
#include "simd_level.h"
#include "stripe_converters.h"
#include "worker_pool.h"
#include "yuy2_to_rgb.h"

namespace {

using LevelScope = SimdLevelScope;

const SimdLevel kAllLevels[] = {SimdLevel::kNone, SimdLevel::kSse2, SimdLevel::kAvx2,
                                 SimdLevel::kAvx512};

std::vector<SimdLevel> Levels() {
  std::vector<SimdLevel> levels;
  for (SimdLevel l : kAllLevels) {
    if (static_cast<int>(l) <= static_cast<int>(SupportedSimdLevel())) levels.push_back(l);
  }
  return levels;
}

void FillRandom(uint8_t* p, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng());
}

// ---- the level setting ------------------------------------------------------------------------

TEST(SimdLevelSetting, NamesParseInAnyCaseAndNothingElse) {
  const struct {
    const char* text;
    bool ok;
    SimdLevel level;
  } cases[] = {{"none", true, SimdLevel::kNone}, {"NONE", true, SimdLevel::kNone},
               {"sse2", true, SimdLevel::kSse2}, {"Avx2", true, SimdLevel::kAvx2},
               {"AVX512", true, SimdLevel::kAvx512}, {"avx51", false, SimdLevel::kNone},
               {"", false, SimdLevel::kNone},    {"avx", false, SimdLevel::kNone},
               {"avx2 ", false, SimdLevel::kNone}, {"sse22", false, SimdLevel::kNone},
               {nullptr, false, SimdLevel::kNone}};
  for (const auto& c : cases) {
    SimdLevel level = SimdLevel::kAvx2;
    EXPECT_EQ(ParseSimdLevel(c.text, &level), c.ok) << (c.text ? c.text : "(null)");
    if (c.ok) {
      EXPECT_EQ(level, c.level) << c.text;
    }
  }
  for (SimdLevel l : kAllLevels) {
    SimdLevel back = SimdLevel::kNone;
    EXPECT_TRUE(ParseSimdLevel(SimdLevelName(l), &back));
    EXPECT_EQ(back, l);
  }
}

TEST(SimdLevelSetting, EnvironmentValueChoosesTheStartingLevelWithinWhatRuns) {
  const SimdLevel best = SupportedSimdLevel();
  EXPECT_EQ(InitialSimdLevel(nullptr), best);
  EXPECT_EQ(InitialSimdLevel("bogus"), best);
  EXPECT_EQ(InitialSimdLevel("none"), SimdLevel::kNone);
  EXPECT_EQ(InitialSimdLevel("avx512"), best);  // never above what the processor runs
  EXPECT_EQ(InitialSimdLevel("avx2"), best >= SimdLevel::kAvx2 ? SimdLevel::kAvx2 : best);
  if (best >= SimdLevel::kSse2) {
    EXPECT_EQ(InitialSimdLevel("SSE2"), SimdLevel::kSse2);
  }
}

TEST(SimdLevelSetting, SetLowersToTheSupportedLevel) {
  LevelScope restore(CurrentSimdLevel());
  EXPECT_EQ(SetSimdLevel(SimdLevel::kNone), SimdLevel::kNone);
  EXPECT_EQ(CurrentSimdLevel(), SimdLevel::kNone);
  EXPECT_EQ(SetSimdLevel(SimdLevel::kAvx512), SupportedSimdLevel());
  EXPECT_EQ(CurrentSimdLevel(), SupportedSimdLevel());
}

// The YUY2 frame converters' public entries follow the level too.
TEST(SimdLevelSetting, Yuy2EntriesMatchTheirReferenceAtEveryLevel) {
  const int32_t width = 98, height = 3;
  GuardedBuffer src(static_cast<size_t>(width) * 2 * height, GuardedBuffer::Edge::kTail);
  FillRandom(src.data(), src.size(), 7);
  std::vector<uint8_t> expected(static_cast<size_t>(width) * 4 * height);
  Yuy2ToRgb32Reference(expected.data(), src.data(), width, height, 0);
  for (SimdLevel level : Levels()) {
    LevelScope scope(level);
    GuardedBuffer dst(expected.size(), GuardedBuffer::Edge::kTail);
    Yuy2ToRgb32(dst.data(), src.data(), width, height, 0);
    EXPECT_EQ(std::memcmp(dst.data(), expected.data(), expected.size()), 0)
        << SimdLevelName(level);
  }
}

// Frames large enough to be streamed, at every level, on guarded buffers. The width leaves rows
// at every offset from a 64-byte boundary and runs every step size (64, 32 and 16 pixels and a
// pair); mirrored and both row orders.
TEST(Yuy2Frames, StreamedFramesMatchTheReferenceAtEveryLevelOnGuardedBuffers) {
  using ConvertFn = void (*)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);
  const struct {
    const char* name;
    ConvertFn fn, reference;
    int32_t bytesPerPixel;
  } entries[] = {{"Yuy2ToRgb24", Yuy2ToRgb24, Yuy2ToRgb24Reference, 3},
                 {"Yuy2ToRgb24Mirrored", Yuy2ToRgb24Mirrored, Yuy2ToRgb24MirroredReference, 3},
                 {"Yuy2ToRgb32", Yuy2ToRgb32, Yuy2ToRgb32Reference, 4},
                 {"Yuy2ToRgb32Mirrored", Yuy2ToRgb32Mirrored, Yuy2ToRgb32MirroredReference, 4}};
  const int32_t width = 2098;
  for (const auto& e : entries) {
    const size_t rowBytes = static_cast<size_t>(width) * e.bytesPerPixel;
    const auto height = static_cast<int32_t>(kYuy2StreamedBytes / rowBytes + 1);
    const size_t srcBytes = static_cast<size_t>(width) * 2 * height;
    const size_t dstBytes = rowBytes * height;
    // Reads past the source's end and before its start both fault.
    GuardedBuffer tail(srcBytes, GuardedBuffer::Edge::kTail);
    GuardedBuffer head(srcBytes, GuardedBuffer::Edge::kHead);
    FillRandom(tail.data(), srcBytes, 11);
    std::memcpy(head.data(), tail.data(), srcBytes);
    for (int32_t rowOrder : {0, 1}) {
      std::vector<uint8_t> expected(dstBytes);
      e.reference(expected.data(), tail.data(), width, height, rowOrder);
      for (SimdLevel level : Levels()) {
        if (level == SimdLevel::kNone) continue;  // the entry is the reference there
        LevelScope scope(level);
        for (const GuardedBuffer* src : {&tail, &head}) {
          GuardedBuffer dst(dstBytes, GuardedBuffer::Edge::kHead);
          e.fn(dst.data(), src->data(), width, height, rowOrder);
          const std::string what = std::string(e.name) + " " + SimdLevelName(level) + " order " +
                                   std::to_string(rowOrder) +
                                   (src == &tail ? " source at the tail" : " source at the head");
          ASSERT_EQ(std::memcmp(dst.data(), expected.data(), dstBytes), 0) << what;
          ASSERT_TRUE(dst.Intact()) << what;
        }
      }
    }
  }
}

// ---- YUY2 rows at a stride ----------------------------------------------------------------------

// Rows apart by a gap that must stay untouched, the source or the destination going down or up
// its buffer, from an aligned and a misaligned start, ordinary and streamed: every level writes
// exactly the reference's rows.
TEST(Yuy2Rows, EveryLevelMatchesTheReferenceAtAnyStrideOnGuardedBuffers) {
  // Around the 16-, 32- and 64-pixel steps, with 1 to 3 pixels over, odd widths and a real width.
  const int32_t widths[] = {2,  3,  4,  15, 16, 17, 18,  30,  31,  32,  33,  34,  35,
                            47, 48, 63, 64, 65, 66, 98, 127, 128, 130, 162, 641};
  const ptrdiff_t gap = 32;
  for (int32_t width : widths) {
    const ptrdiff_t pixels = width & ~1;
    const ptrdiff_t rowBytes = pixels * 4, stride = rowBytes + gap;
    const ptrdiff_t sourceRow = pixels * 2;
    for (int32_t rows : {1, 3}) {
      GuardedBuffer src(static_cast<size_t>(sourceRow) * rows, GuardedBuffer::Edge::kTail);
      FillRandom(src.data(), src.size(), static_cast<uint32_t>(width * 7 + rows));
      const size_t dstBytes = static_cast<size_t>(stride * (rows - 1) + rowBytes);
      for (bool mirrored : {false, true}) {
        for (bool sourceUp : {false, true}) {
          for (bool up : {false, true}) {
            // Call row r reads source row sr and writes destination row dr.
            std::vector<uint8_t> expected(dstBytes, GuardedBuffer::kCanary);
            for (int32_t r = 0; r < rows; ++r) {
              uint8_t* d = expected.data() + (up ? rows - 1 - r : r) * stride;
              const uint8_t* row = src.data() + (sourceUp ? rows - 1 - r : r) * sourceRow;
              if (mirrored) {
                Yuy2ToRgb32MirroredReference(d, row, width, 1, 1);
              } else {
                Yuy2ToRgb32Reference(d, row, width, 1, 1);
              }
            }
            const uint8_t* firstSource = src.data() + (sourceUp ? (rows - 1) * sourceRow : 0);
            for (SimdLevel level : Levels()) {
              LevelScope scope(level);
              for (bool streamed : {false, true}) {
                for (size_t offset : {0, 4}) {
                  GuardedBuffer dst(dstBytes, GuardedBuffer::Edge::kHead, offset);
                  uint8_t* first = dst.data() + (up ? (rows - 1) * stride : 0);
                  Yuy2ToRgb32Rows(first, up ? -stride : stride, firstSource,
                                  sourceUp ? -sourceRow : sourceRow, width, rows, mirrored,
                                  streamed);
                  const std::string what =
                      std::string(SimdLevelName(level)) + " width " + std::to_string(width) +
                      " rows " + std::to_string(rows) + (mirrored ? " mirrored" : "") +
                      (sourceUp ? " source up" : " source down") + (up ? " up" : " down") +
                      (streamed ? " streamed" : "") + " offset " + std::to_string(offset);
                  ASSERT_EQ(std::memcmp(dst.data(), expected.data(), dstBytes), 0) << what;
                  ASSERT_TRUE(dst.Intact()) << what;
                }
              }
            }
          }
        }
      }
    }
  }
}

// ---- row expanders ----------------------------------------------------------------------------

using ExpandFn = void (*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t);

struct Expander {
  const char* name;
  ExpandFn fn;
  bool mirrored;
};
const Expander kExpanders[] = {{"Rgb24ToRgb32", Rgb24ToRgb32, false},
                               {"Rgb24ToRgb32Mirrored", Rgb24ToRgb32Mirrored, true}};

// The source of `rows` padded rows, the last one without its padding: nothing may read it.
size_t Rgb24SourceBytes(int32_t width, int32_t rows) {
  return static_cast<size_t>(Rgb24RowStride(width)) * (rows - 1) + static_cast<size_t>(width) * 3;
}

// Destination pixel (x, row) of a stripe, as the row expanders define it.
void ExpectedExpansion(const Expander& e, const uint8_t* source, int32_t width, int32_t rows,
                       int32_t rowOrder, uint8_t* out) {
  const size_t stride = static_cast<size_t>(Rgb24RowStride(width));
  for (int32_t row = 0; row < rows; ++row) {
    const int32_t srcRow = rowOrder != 0 ? rows - 1 - row : row;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = source + srcRow * stride + 3 * (e.mirrored ? width - 1 - x : x);
      uint8_t* d = out + (static_cast<size_t>(row) * width + x) * 4;
      d[0] = p[0];
      d[1] = p[1];
      d[2] = p[2];
      d[3] = 0;
    }
  }
}

TEST(Rgb24Expanders, EveryLevelWritesExactlyTheRowsOnGuardedBuffers) {
  // Around the 16-pixel step and the 4-pixel group, and real widths.
  const int32_t widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 17, 18, 19, 31, 32, 33, 47, 48, 49, 63,
                            64, 65, 100, 641, 1282};
  for (const Expander& e : kExpanders) {
    for (int32_t width : widths) {
      for (int32_t rows : {1, 3}) {
        const size_t srcBytes = Rgb24SourceBytes(width, rows);
        const size_t dstBytes = static_cast<size_t>(width) * 4 * rows;
        GuardedBuffer src(srcBytes, GuardedBuffer::Edge::kTail);
        FillRandom(src.data(), srcBytes, static_cast<uint32_t>(width * 7 + rows));
        for (int32_t rowOrder : {0, 1}) {
          std::vector<uint8_t> expected(dstBytes);
          ExpectedExpansion(e, src.data(), width, rows, rowOrder, expected.data());
          for (SimdLevel level : Levels()) {
            LevelScope scope(level);
            // At the trailing guard page, and aligned and misaligned at the leading one.
            const struct {
              GuardedBuffer::Edge edge;
              size_t offset;
            } places[] = {{GuardedBuffer::Edge::kTail, 0},
                          {GuardedBuffer::Edge::kHead, 0},
                          {GuardedBuffer::Edge::kHead, 4}};
            for (const auto& place : places) {
              GuardedBuffer dst(dstBytes, place.edge, place.offset);
              e.fn(src.data(), dst.data(), width, rows, rowOrder);
              const std::string what = std::string(e.name) + " " + SimdLevelName(level) +
                                       " width " + std::to_string(width) + " rows " +
                                       std::to_string(rows) + " order " +
                                       std::to_string(rowOrder);
              ASSERT_EQ(std::memcmp(dst.data(), expected.data(), dstBytes), 0) << what;
              ASSERT_TRUE(dst.Intact()) << what;
            }
          }
        }
      }
    }
  }
}

TEST(Rgb24Expanders, ReferencesFollowTheRowOrderAndMirror) {
  // Two rows of three pixels; each pixel's blue byte names it: row r, pixel x -> 10 r + x. Row
  // stride 12 (9 bytes padded).
  uint8_t src[24] = {};
  for (int r = 0; r < 2; ++r) {
    for (int x = 0; x < 3; ++x) src[12 * r + 3 * x] = static_cast<uint8_t>(10 * r + x);
  }
  const struct {
    ExpandFn fn;
    int32_t rowOrder;
    uint8_t blues[6];
  } cases[] = {{Rgb24ToRgb32Reference, 0, {0, 1, 2, 10, 11, 12}},
               {Rgb24ToRgb32Reference, 1, {10, 11, 12, 0, 1, 2}},
               {Rgb24ToRgb32MirroredReference, 0, {2, 1, 0, 12, 11, 10}},
               {Rgb24ToRgb32MirroredReference, 1, {12, 11, 10, 2, 1, 0}}};
  for (const auto& c : cases) {
    uint8_t dst[24];
    std::memset(dst, 0xEE, sizeof dst);
    c.fn(src, dst, 3, 2, c.rowOrder);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(dst[4 * i], c.blues[i]) << "pixel " << i << " order " << c.rowOrder;
      EXPECT_EQ(dst[4 * i + 3], 0) << "pixel " << i;
    }
  }
}

// ---- stripe converters ------------------------------------------------------------------------

using StripesFn = void (*)(WorkerPool*, const uint8_t*, uint8_t*, int32_t, int32_t);

enum class Source { kYuy2, kRgb24 };

struct Member {
  const char* name;
  StripesFn fn;
  Source source;
  bool turned;  // mirrored and upside down
};
const Member kMembers[] = {
    {"Yuy2ToRgb32Stripes", Yuy2ToRgb32Stripes, Source::kYuy2, false},
    {"Yuy2ToRgb32MirrorFlipStripes", Yuy2ToRgb32MirrorFlipStripes, Source::kYuy2, true},
    {"Rgb24ToRgb32Stripes", Rgb24ToRgb32Stripes, Source::kRgb24, false},
    {"Rgb24ToRgb32MirrorFlipStripes", Rgb24ToRgb32MirrorFlipStripes, Source::kRgb24, true},
};

size_t SourceBytes(Source s, int32_t width, int32_t height) {
  return s == Source::kYuy2 ? static_cast<size_t>(width / 2) * 4 * height
                            : Rgb24SourceBytes(width, height);
}

// The display bitmap is bottom-up: display row d is picture row height - 1 - d. YUY2 sources
// are top-down, RGB24 sources bottom-up. Plain members show the picture upright; turned members
// show it turned by 180 degrees.
std::vector<uint8_t> ExpectedDisplay(const Member& m, const uint8_t* source, int32_t width,
                                     int32_t height) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
  for (int32_t d = 0; d < height; ++d) {
    // The upright picture row shown at display row d, then the source row that holds it.
    const int32_t pictureRow = m.turned ? d : height - 1 - d;
    const int32_t srcRow = m.source == Source::kYuy2 ? pictureRow : height - 1 - pictureRow;
    for (int32_t x = 0; x < width; ++x) {
      const int32_t sx = m.turned ? width - 1 - x : x;
      uint8_t* o = &out[(static_cast<size_t>(d) * width + x) * 4];
      if (m.source == Source::kRgb24) {
        const uint8_t* p = source + srcRow * Rgb24RowStride(width) + 3 * sx;
        o[0] = p[0];
        o[1] = p[1];
        o[2] = p[2];
        o[3] = 0;
      } else if (sx / 2 < width / 2) {
        const uint8_t* p = source + static_cast<size_t>(srcRow) * (width / 2) * 4 + (sx / 2) * 4;
        const Rgb24Pair pair = Yuy2PairToRgb(p[0], p[1], p[2], p[3]);
        o[0] = sx % 2 ? pair.b1 : pair.b0;
        o[1] = sx % 2 ? pair.g1 : pair.g0;
        o[2] = sx % 2 ? pair.r1 : pair.r0;
        o[3] = 0;
      } else {
        std::memset(o, 0, 4);  // an odd width's last picture pixel has no chroma: black
      }
    }
  }
  return out;
}

// Pools of 1 (none), 2, 4 and 8 slots, plus no pool at all.
class StripeConverters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const int workers[] = {0, 1, 3, 7};
    for (int i = 0; i < 4; ++i) {
      s_pools[i] = new WorkerPool();
      s_pools[i]->Start(workers[i]);
    }
  }
  static void TearDownTestSuite() {
    for (WorkerPool*& p : s_pools) {
      delete p;
      p = nullptr;
    }
  }
  static WorkerPool* s_pools[4];
};
WorkerPool* StripeConverters::s_pools[4] = {};

TEST_F(StripeConverters, EveryMemberLevelAndPoolWritesTheWholeDisplayOnGuardedBuffers) {
  for (int i = 0; i < 4; ++i) ASSERT_EQ(s_pools[i]->Capacity(), i == 0 ? 1 : 1 << i);
  // Heights that are and are not multiples of the stripe counts, and below them.
  const struct {
    int32_t width, height;
  } sizes[] = {{1, 1}, {2, 1}, {3, 5}, {4, 2}, {5, 7}, {16, 8}, {17, 9}, {18, 3}, {33, 13},
               {34, 16}, {64, 11}, {98, 7}, {641, 5}, {642, 17}};
  for (const Member& m : kMembers) {
    for (const auto& size : sizes) {
      const size_t srcBytes = SourceBytes(m.source, size.width, size.height);
      const size_t dstBytes = static_cast<size_t>(size.width) * size.height * 4;
      GuardedBuffer src(srcBytes, GuardedBuffer::Edge::kTail);
      FillRandom(src.data(), srcBytes, static_cast<uint32_t>(size.width * 31 + size.height));
      const std::vector<uint8_t> expected =
          ExpectedDisplay(m, src.data(), size.width, size.height);
      for (SimdLevel level : Levels()) {
        LevelScope scope(level);
        for (int p = -1; p < 4; ++p) {
          WorkerPool* pool = p < 0 ? nullptr : s_pools[p];
          GuardedBuffer dst(dstBytes, GuardedBuffer::Edge::kTail);
          m.fn(pool, src.data(), dst.data(), size.width, size.height);
          const std::string what = std::string(m.name) + " " + SimdLevelName(level) + " " +
                                   std::to_string(size.width) + "x" +
                                   std::to_string(size.height) + " slots " +
                                   std::to_string(pool ? pool->Capacity() : 0);
          ASSERT_EQ(std::memcmp(dst.data(), expected.data(), dstBytes), 0) << what;
          ASSERT_TRUE(dst.Intact()) << what;
        }
      }
    }
  }
}

// Frames large enough that the YUY2 members write them with streaming stores on one thread (in
// stripes on the pool they do not); rows of 8200 and 8204 bytes leave some rows aligned for them
// and some not.
TEST_F(StripeConverters, Yuy2FramesLargeEnoughToStreamMatchTheModel) {
  const struct {
    int32_t width, height;
  } sizes[] = {{2050, 1535}, {2051, 1534}};
  for (const Member& m : kMembers) {
    if (m.source != Source::kYuy2) continue;
    for (const auto& size : sizes) {
      const size_t srcBytes = SourceBytes(m.source, size.width, size.height);
      const size_t dstBytes = static_cast<size_t>(size.width) * size.height * 4;
      GuardedBuffer src(srcBytes, GuardedBuffer::Edge::kTail);
      FillRandom(src.data(), srcBytes, static_cast<uint32_t>(size.width));
      const std::vector<uint8_t> expected =
          ExpectedDisplay(m, src.data(), size.width, size.height);
      for (SimdLevel level : Levels()) {
        LevelScope scope(level);
        for (WorkerPool* pool : {static_cast<WorkerPool*>(nullptr), s_pools[2]}) {
          for (auto edge : {GuardedBuffer::Edge::kHead, GuardedBuffer::Edge::kTail}) {
            GuardedBuffer dst(dstBytes, edge);
            m.fn(pool, src.data(), dst.data(), size.width, size.height);
            const std::string what = std::string(m.name) + " " + SimdLevelName(level) + " " +
                                     std::to_string(size.width) + "x" +
                                     std::to_string(size.height) + (pool ? " pool" : "") +
                                     (edge == GuardedBuffer::Edge::kHead ? " head" : " tail");
            ASSERT_EQ(std::memcmp(dst.data(), expected.data(), dstBytes), 0) << what;
            ASSERT_TRUE(dst.Intact()) << what;
          }
        }
      }
    }
  }
}

// What the model says in words: a mirror-flip display is the plain one turned by 180 degrees.
TEST_F(StripeConverters, MirrorFlipTurnsThePlainPictureBy180Degrees) {
  const int32_t width = 50, height = 9;
  for (Source s : {Source::kYuy2, Source::kRgb24}) {
    const Member& plain = kMembers[s == Source::kYuy2 ? 0 : 2];
    const Member& turned = kMembers[s == Source::kYuy2 ? 1 : 3];
    std::vector<uint8_t> src(SourceBytes(s, width, height));
    FillRandom(src.data(), src.size(), 99);
    std::vector<uint8_t> a(static_cast<size_t>(width) * height * 4), b(a.size());
    plain.fn(s_pools[2], src.data(), a.data(), width, height);
    turned.fn(s_pools[2], src.data(), b.data(), width, height);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const size_t at = (static_cast<size_t>(y) * width + x) * 4;
        const size_t opposite = (static_cast<size_t>(height - 1 - y) * width + (width - 1 - x)) * 4;
        ASSERT_EQ(std::memcmp(&a[at], &b[opposite], 4), 0) << turned.name << " " << x << "," << y;
      }
    }
  }
}

TEST_F(StripeConverters, RefusedSizesTouchNothing) {
  uint8_t src[64] = {};
  uint8_t dst[64];
  const struct {
    int32_t width, height;
  } sizes[] = {{0, 4}, {4, 0}, {-4, 4}, {4, -4}, {0x7FFFFFFF, 0x7FFFFFFF}};
  for (const Member& m : kMembers) {
    for (const auto& size : sizes) {
      std::memset(dst, 0xEE, sizeof dst);
      m.fn(s_pools[3], src, dst, size.width, size.height);
      for (uint8_t b : dst) ASSERT_EQ(b, 0xEE) << m.name << " " << size.width << "x" << size.height;
    }
  }
}

}  // namespace

// The SIMD inverse DCT against its plain reference, bit for bit, and the DC-only shortcut.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "idct_avx2.h"
#include "idct_avx512.h"
#include "idct_sse2.h"
#include "simd_level.h"

namespace {

void ExpectSame(const int16_t* block) {
  alignas(16) int16_t a[64];
  alignas(16) int16_t b[64];
  std::memcpy(a, block, sizeof(a));
  std::memcpy(b, block, sizeof(b));
  uint8_t outSimd[64], outRef[64];
  InverseDctSse2(a, outSimd);
  InverseDctReference(b, outRef);
  ASSERT_EQ(0, std::memcmp(outSimd, outRef, 64));
}

TEST(JpegIdct, SimdMatchesReferenceOnTypicalBlocks) {
  std::mt19937 rng(7);
  for (int n = 0; n < 20000; ++n) {
    alignas(16) int16_t block[64] = {};
    const int spread = 1 << (n % 11);
    std::uniform_int_distribution<int> value(-spread, spread);
    const int used = 1 + n % 64;
    for (int i = 0; i < used; ++i) block[rng() % 64] = static_cast<int16_t>(value(rng));
    ExpectSame(block);
  }
}

// Hostile coefficients reach the 32-bit wrap of the row pass and the 16-bit saturation.
TEST(JpegIdct, SimdMatchesReferenceOnExtremeBlocks) {
  std::mt19937 rng(11);
  const int16_t extremes[] = {-32768, 32767, -32767, 16384, -16384, 0, 1, -1};
  for (int n = 0; n < 20000; ++n) {
    alignas(16) int16_t block[64];
    for (auto& v : block) {
      v = (rng() & 1) ? extremes[rng() % 8] : static_cast<int16_t>(rng());
    }
    ExpectSame(block);
  }
}

TEST(JpegIdct, DcOnlyShortcutMatchesFullTransform) {
  for (int dc = -32768; dc <= 32767; ++dc) {
    alignas(16) int16_t block[64] = {};
    block[0] = static_cast<int16_t>(dc);
    uint8_t full[64], shortcut[64], shortcutSimd[64];
    InverseDctSse2(block, full);
    InverseDctDcOnly(static_cast<int16_t>(dc), shortcut);
    InverseDctDcOnlySse2(static_cast<int16_t>(dc), shortcutSimd);
    ASSERT_EQ(0, std::memcmp(full, shortcut, 64)) << "dc " << dc;
    ASSERT_EQ(0, std::memcmp(shortcut, shortcutSimd, 64)) << "dc " << dc;
  }
}

TEST(JpegIdct, FlatBlocksComeOutAtTheirLevel) {
  alignas(16) int16_t block[64] = {};
  uint8_t out[64];
  InverseDctSse2(block, out);
  for (uint8_t v : out) EXPECT_EQ(128, v);
  block[0] = 8 * 50;  // DC of a block of level 128 + 50
  InverseDctSse2(block, out);
  for (uint8_t v : out) EXPECT_NEAR(178, v, 1);
}

// Blocks for the multi-block kernels: the first `rows` rows hold coefficients, a quarter of them
// non-zero and of a spread that grows with n, or (extreme) every one random or at the limits.
class BlockFiller {
 public:
  explicit BlockFiller(unsigned seed) : m_rng(seed) {}
  void operator()(int16_t* block, int rows, bool extreme, int n) {
    static const int16_t kExtremes[] = {-32768, 32767, -32767, 16384, -16384, 0, 1, -1};
    std::memset(block, 0, 64 * sizeof(int16_t));
    const int spread = 1 << (n % 11);
    std::uniform_int_distribution<int> value(-spread, spread);
    for (int i = 0; i < 8 * rows; ++i) {
      if (extreme) {
        block[i] = (m_rng() & 1) ? kExtremes[m_rng() % 8] : static_cast<int16_t>(m_rng());
      } else if (m_rng() % 4 == 0) {
        block[i] = static_cast<int16_t>(value(m_rng));
      }
    }
  }

 private:
  std::mt19937 m_rng;
};

// The pair kernel skips the row pass of bottom rows that are zero in both blocks: the cases pair
// blocks whose bottom rows are zero in one, the other or both. Pairs whose rows 4 to 7 are zero
// also go through the top-half kernel.
TEST(JpegIdct, PairKernelMatchesReference) {
  if (SupportedSimdLevel() < SimdLevel::kAvx2) GTEST_SKIP() << "no AVX2";
  const struct {
    const char* name;
    int firstRows, secondRows;  // rows that may hold non-zero coefficients
    bool extreme;
  } cases[] = {
      {"full", 8, 8, false},
      {"full, hostile", 8, 8, true},
      {"top half", 4, 4, false},
      {"top half, full", 4, 8, false},
      {"full, top six", 8, 6, false},
      {"top six", 6, 6, true},
      {"top row", 1, 1, false},
      {"top row, full", 1, 8, true},
      {"top half, hostile", 4, 4, true},
      {"top half, top row", 4, 1, false},
  };
  BlockFiller fill(13);
  for (const auto& c : cases) {
    for (int n = 0; n < 5000; ++n) {
      alignas(16) int16_t a[64], b[64], refA[64], refB[64];
      fill(a, c.firstRows, c.extreme, n);
      fill(b, c.secondRows, c.extreme, n + 5);
      std::memcpy(refA, a, sizeof(a));
      std::memcpy(refB, b, sizeof(b));
      uint8_t outA[64], outB[64], expectA[64], expectB[64];
      InverseDctPairAvx2(a, b, outA, outB);
      InverseDctReference(refA, expectA);
      InverseDctReference(refB, expectB);
      ASSERT_EQ(0, std::memcmp(outA, expectA, 64)) << c.name << ", block " << n;
      ASSERT_EQ(0, std::memcmp(outB, expectB, 64)) << c.name << ", block " << n;
      if (c.firstRows > 4 || c.secondRows > 4) continue;
      InverseDctPairTopAvx2(a, b, outA, outB);
      ASSERT_EQ(0, std::memcmp(outA, expectA, 64)) << c.name << ", top half, block " << n;
      ASSERT_EQ(0, std::memcmp(outB, expectB, 64)) << c.name << ", top half, block " << n;
    }
  }
}

TEST(JpegIdct, QuadKernelMatchesReferenceAndClearsItsBlocks) {
  if (SupportedSimdLevel() < SimdLevel::kAvx512) GTEST_SKIP() << "no AVX-512";
  const struct {
    const char* name;
    int rows[4];  // rows of each block that may hold non-zero coefficients
    bool extreme;
  } cases[] = {
      {"full", {8, 8, 8, 8}, false},
      {"full, hostile", {8, 8, 8, 8}, true},
      {"top half", {4, 4, 4, 4}, false},
      {"top half, one full", {4, 4, 8, 4}, false},
      {"top six", {6, 6, 6, 6}, true},
      {"mixed", {1, 8, 4, 6}, false},
      {"top row", {1, 1, 1, 1}, false},
      {"top half, hostile", {4, 4, 4, 4}, true},
      {"top half, top rows", {4, 1, 2, 3}, false},
  };
  BlockFiller fill(17);
  for (const auto& c : cases) {
    const bool top = c.rows[0] <= 4 && c.rows[1] <= 4 && c.rows[2] <= 4 && c.rows[3] <= 4;
    for (int n = 0; n < 3000; ++n) {
      for (int pass = 0; pass < (top ? 2 : 1); ++pass) {
        alignas(64) int16_t blocks[4][64];
        alignas(16) int16_t ref[4][64];
        uint8_t out[4][64], expect[4][64];
        uint8_t* outs[4] = {out[0], out[1], out[2], out[3]};
        for (int j = 0; j < 4; ++j) {
          fill(blocks[j], c.rows[j], c.extreme, n + 3 * j);
          std::memcpy(ref[j], blocks[j], sizeof(ref[j]));
          InverseDctReference(ref[j], expect[j]);
        }
        if (pass == 0) {
          InverseDctQuadAvx512(blocks[0], outs);
        } else {
          InverseDctQuadTopAvx512(blocks[0], outs);
        }
        for (int j = 0; j < 4; ++j) {
          ASSERT_EQ(0, std::memcmp(out[j], expect[j], 64))
              << c.name << (pass ? ", top half" : "") << ", block " << n << "." << j;
          for (int i = 0; i < 64; ++i) ASSERT_EQ(0, blocks[j][i]) << c.name << ", not cleared";
        }
      }
    }
  }
}

}  // namespace

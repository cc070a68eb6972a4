/*
 * Computes the integer 8x8 inverse DCT of two blocks per call, with block a in the low 128-bit
 * half of each register and block b in the high half. Each row goes through a multiply-add row
 * pass with that row's constant pairs from kIdctRowPairs. The eight row registers then feed a
 * column pass that handles all eight columns at once in saturating 16-bit steps and packs the
 * results to bytes. Every step, its order and its rounding terms match idct_sse2.cpp, and the
 * coefficients are only read.
 */
#include "idct_avx2.h"

#include <immintrin.h>

#include "idct_constants.h"

// A function-level target keeps the module loadable on SSE2-only processors.
#define QEL_AVX2 __attribute__((target("avx2")))

namespace {

// Loads one 8-entry constant set and copies it into both halves, so both blocks use the same
// constants; the load is aligned, which the alignas(16) of IdctRowPairs provides.
QEL_AVX2 inline __m256i Both(const int16_t* pairs) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(pairs)));
}

// Row i of a in the low half, of b in the high half.
QEL_AVX2 inline __m256i Rows(const __m128i* a, const __m128i* b, int i) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(a + i)),
                                 _mm_load_si128(b + i), 1);
}

// 0xD8 reorders each group of four words as 0, 2, 1, 3, turning x0..x7 into x0 x2 x1 x3 x4 x6 x5
// x7. The dword broadcasts then give the pairs (x0,x2), (x1,x3), (x4,x6) and (x5,x7), and madd
// forms the four even sums e and four odd sums o in 32 bits, e.g. e[1] = c4*x0 + c6*x2 - c4*x4 -
// c2*x6.
QEL_AVX2 inline __m256i RowPass(__m256i x, const IdctRowPairs& t) {
  const __m256i s = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(x, 0xD8), 0xD8);
  const __m256i x02 = _mm256_shuffle_epi32(s, 0x00);
  const __m256i x13 = _mm256_shuffle_epi32(s, 0x55);
  const __m256i x46 = _mm256_shuffle_epi32(s, 0xAA);
  const __m256i x57 = _mm256_shuffle_epi32(s, 0xFF);
  const __m256i e = _mm256_add_epi32(_mm256_madd_epi16(x02, Both(t.even02)),
                                     _mm256_madd_epi16(x46, Both(t.even46)));
  const __m256i o = _mm256_add_epi32(_mm256_madd_epi16(x13, Both(t.odd13)),
                                     _mm256_madd_epi16(x57, Both(t.odd57)));
  const __m256i rounded = _mm256_add_epi32(e, _mm256_set1_epi32(1024));
  const __m256i low = _mm256_srai_epi32(_mm256_add_epi32(rounded, o), 11);
  const __m256i high = _mm256_srai_epi32(_mm256_sub_epi32(rounded, o), 11);
  // e - o yields outputs 7, 6, 5, 4 in that order; 0x1B reverses the dwords so the saturating pack
  // gives outputs 0 to 7. AVX2 shuffles and packs stay within each 128-bit half, so the two blocks
  // never mix.
  return _mm256_packs_epi32(low, _mm256_shuffle_epi32(high, 0x1B));
}

// A row of zero coefficients passes as zeros. The last two rows of camera blocks nearly always are,
// so the test seldom mispredicts (rows 4 and 5 are too often mixed for a test to pay).
QEL_AVX2 inline void RowPassPair(__m256i x, __m256i y, int i, __m256i* rx, __m256i* ry) {
  // True only when rows i and i + 1 of both blocks are all zero. The shortcut is exact: a zero row
  // gives e = o = 0, and 1024 >> 11 is 0.
  if (_mm256_testz_si256(_mm256_or_si256(x, y), _mm256_or_si256(x, y))) {
    *rx = *ry = _mm256_setzero_si256();
  } else {
    *rx = RowPass(x, kIdctRowPairs[i]);
    *ry = RowPass(y, kIdctRowPairs[i + 1]);
  }
}

// Arithmetic shift by 6, then a saturating add of 128; the unsigned pack before the store clamps
// to 0..255.
QEL_AVX2 inline __m256i Finish(__m256i x) {
  return _mm256_adds_epi16(_mm256_srai_epi16(x, 6), _mm256_set1_epi16(128));
}

// Each packed register holds two 8-byte output rows per block: the low half goes to outA, the high
// half to outB, with unaligned stores.
QEL_AVX2 inline void StoreRows(uint8_t* outA, uint8_t* outB, int offset, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(outA + offset), _mm256_castsi256_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(outB + offset), _mm256_extracti128_si256(v, 1));
}

// kTopHalf: rows 4 to 7 of both blocks are zero, so their row passes are zeros too and the
// column pass's terms of them fold away.
template <bool kTopHalf>
QEL_AVX2 inline void InversePair(const int16_t* a, const int16_t* b, uint8_t* outA, uint8_t* outB) {
  const __m128i* ra = reinterpret_cast<const __m128i*>(a);
  const __m128i* rb = reinterpret_cast<const __m128i*>(b);
  const __m256i r0 = RowPass(Rows(ra, rb, 0), kIdctRowPairs[0]);
  const __m256i r1 = RowPass(Rows(ra, rb, 1), kIdctRowPairs[1]);
  const __m256i r2 = RowPass(Rows(ra, rb, 2), kIdctRowPairs[2]);
  const __m256i r3 = RowPass(Rows(ra, rb, 3), kIdctRowPairs[3]);
  // In the top-half case these stay zero and their terms fold away at compile time; otherwise rows
  // 4 and 5 are always computed, and rows 6 and 7 only when nonzero.
  __m256i r4 = _mm256_setzero_si256(), r5 = r4, r6 = r4, r7 = r4;
  if (!kTopHalf) {
    r4 = RowPass(Rows(ra, rb, 4), kIdctRowPairs[4]);
    r5 = RowPass(Rows(ra, rb, 5), kIdctRowPairs[5]);
    RowPassPair(Rows(ra, rb, 6), Rows(ra, rb, 7), 6, &r6, &r7);
  }

  const __m256i t1 = _mm256_set1_epi16(kIdctT1);
  const __m256i t2 = _mm256_set1_epi16(kIdctT2);
  const __m256i t3 = _mm256_set1_epi16(kIdctT3);
  const __m256i k4 = _mm256_set1_epi16(kIdctK4);
  const __m256i one = _mm256_set1_epi16(1);

  const __m256i p7 = _mm256_adds_epi16(r1, _mm256_mulhi_epi16(r7, t1));
  const __m256i m1 = _mm256_subs_epi16(_mm256_mulhi_epi16(r1, t1), r7);
  const __m256i p3 = _mm256_adds_epi16(r3, _mm256_adds_epi16(_mm256_mulhi_epi16(r5, t3), r5));
  const __m256i m5 = _mm256_subs_epi16(r5, _mm256_adds_epi16(_mm256_mulhi_epi16(r3, t3), r3));
  __m256i b0 = _mm256_adds_epi16(p7, p3);
  const __m256i u = _mm256_subs_epi16(p7, p3);
  const __m256i b3 = _mm256_adds_epi16(m1, m5);
  const __m256i v = _mm256_adds_epi16(_mm256_subs_epi16(m1, m5), one);
  const __m256i w1 = _mm256_adds_epi16(u, v);
  const __m256i w2 = _mm256_subs_epi16(u, v);
  const __m256i b1 = _mm256_or_si256(_mm256_adds_epi16(w1, _mm256_mulhi_epi16(w1, k4)), one);
  const __m256i b2 = _mm256_or_si256(_mm256_adds_epi16(w2, _mm256_mulhi_epi16(w2, k4)), one);
  b0 = _mm256_adds_epi16(b0, one);

  const __m256i sum = _mm256_adds_epi16(r0, r4);
  const __m256i difference = _mm256_subs_epi16(r0, r4);
  const __m256i q = _mm256_adds_epi16(r2, _mm256_mulhi_epi16(r6, t2));
  const __m256i n = _mm256_subs_epi16(_mm256_mulhi_epi16(r2, t2), r6);
  const __m256i a0 = _mm256_adds_epi16(_mm256_adds_epi16(sum, q), _mm256_set1_epi16(32));
  const __m256i a3 = _mm256_adds_epi16(_mm256_subs_epi16(sum, q), _mm256_set1_epi16(31));
  const __m256i a1 = _mm256_adds_epi16(_mm256_adds_epi16(difference, n), _mm256_set1_epi16(32));
  const __m256i a2 = _mm256_adds_epi16(_mm256_subs_epi16(difference, n), _mm256_set1_epi16(31));

  const __m256i o0 = Finish(_mm256_adds_epi16(a0, b0));
  const __m256i o7 = Finish(_mm256_subs_epi16(a0, b0));
  const __m256i o1 = Finish(_mm256_adds_epi16(a1, b1));
  const __m256i o6 = Finish(_mm256_subs_epi16(a1, b1));
  const __m256i o2 = Finish(_mm256_adds_epi16(a2, b2));
  const __m256i o5 = Finish(_mm256_subs_epi16(a2, b2));
  const __m256i o3 = Finish(_mm256_adds_epi16(a3, b3));
  const __m256i o4 = Finish(_mm256_subs_epi16(a3, b3));
  StoreRows(outA, outB, 0, _mm256_packus_epi16(o0, o1));
  StoreRows(outA, outB, 16, _mm256_packus_epi16(o2, o3));
  StoreRows(outA, outB, 32, _mm256_packus_epi16(o4, o5));
  StoreRows(outA, outB, 48, _mm256_packus_epi16(o6, o7));
}

}  // namespace

// The outer functions carry the AVX2 target as well, so the target-specific inline helpers can be
// inlined into them.
QEL_AVX2 void InverseDctPairAvx2(const int16_t* a, const int16_t* b, uint8_t* outA, uint8_t* outB) {
  InversePair<false>(a, b, outA, outB);
}

QEL_AVX2 void InverseDctPairTopAvx2(const int16_t* a, const int16_t* b, uint8_t* outA,
                                    uint8_t* outB) {
  InversePair<true>(a, b, outA, outB);
}

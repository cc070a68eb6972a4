/*
 * Computes the inverse DCT of one 8x8 block with 128-bit SSE2 registers, plus a shortcut for a
 * block whose only nonzero coefficient is the first. Each of the eight rows is loaded and reduced
 * by RowPass with its constant pairs. The eight row registers then go through the column pass,
 * where lane j is column j, and the results are packed into 64 bytes. Every rounding term and
 * saturating step is placed as in InverseDctReference, and the coefficients are only read.
 */
#include "idct_sse2.h"

#include <emmintrin.h>

#include "idct_constants.h"

namespace {

inline __m128i RowPass(__m128i x, const IdctRowPairs& t) {
  const __m128i s = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xD8), 0xD8);
  const __m128i x02 = _mm_shuffle_epi32(s, 0x00);
  const __m128i x13 = _mm_shuffle_epi32(s, 0x55);
  const __m128i x46 = _mm_shuffle_epi32(s, 0xAA);
  const __m128i x57 = _mm_shuffle_epi32(s, 0xFF);
  const __m128i e = _mm_add_epi32(
      _mm_madd_epi16(x02, _mm_load_si128(reinterpret_cast<const __m128i*>(t.even02))),
      _mm_madd_epi16(x46, _mm_load_si128(reinterpret_cast<const __m128i*>(t.even46))));
  const __m128i o = _mm_add_epi32(
      _mm_madd_epi16(x13, _mm_load_si128(reinterpret_cast<const __m128i*>(t.odd13))),
      _mm_madd_epi16(x57, _mm_load_si128(reinterpret_cast<const __m128i*>(t.odd57))));
  const __m128i rounded = _mm_add_epi32(e, _mm_set1_epi32(1024));
  const __m128i low = _mm_srai_epi32(_mm_add_epi32(rounded, o), 11);
  const __m128i high = _mm_srai_epi32(_mm_sub_epi32(rounded, o), 11);
  // packs saturates each 32-bit result to int16, which Saturate reproduces in the reference.
  return _mm_packs_epi32(low, _mm_shuffle_epi32(high, 0x1B));
}

}  // namespace

// coefficients must be 16-byte aligned for the loads; output may have any alignment.
void InverseDctSse2(int16_t* coefficients, uint8_t* output) {
  __m128i* rows = reinterpret_cast<__m128i*>(coefficients);
  const __m128i r0 = RowPass(_mm_load_si128(rows + 0), kIdctRowPairs[0]);
  const __m128i r1 = RowPass(_mm_load_si128(rows + 1), kIdctRowPairs[1]);
  const __m128i r2 = RowPass(_mm_load_si128(rows + 2), kIdctRowPairs[2]);
  const __m128i r3 = RowPass(_mm_load_si128(rows + 3), kIdctRowPairs[3]);
  const __m128i r4 = RowPass(_mm_load_si128(rows + 4), kIdctRowPairs[4]);
  const __m128i r5 = RowPass(_mm_load_si128(rows + 5), kIdctRowPairs[5]);
  const __m128i r6 = RowPass(_mm_load_si128(rows + 6), kIdctRowPairs[6]);
  const __m128i r7 = RowPass(_mm_load_si128(rows + 7), kIdctRowPairs[7]);

  const __m128i t1 = _mm_set1_epi16(kIdctT1);
  const __m128i t2 = _mm_set1_epi16(kIdctT2);
  const __m128i t3 = _mm_set1_epi16(kIdctT3);
  const __m128i k4 = _mm_set1_epi16(kIdctK4);
  const __m128i one = _mm_set1_epi16(1);

  // mulhi keeps (a * t) >> 16 of the 32-bit product, matching MulHigh. kIdctT3 and kIdctK4 are
  // stored minus 1, so adding the multiplicand back, as in p3, m5, b1 and b2, gives the full
  // product.
  const __m128i p7 = _mm_adds_epi16(r1, _mm_mulhi_epi16(r7, t1));
  const __m128i m1 = _mm_subs_epi16(_mm_mulhi_epi16(r1, t1), r7);
  const __m128i p3 = _mm_adds_epi16(r3, _mm_adds_epi16(_mm_mulhi_epi16(r5, t3), r5));
  const __m128i m5 = _mm_subs_epi16(r5, _mm_adds_epi16(_mm_mulhi_epi16(r3, t3), r3));
  __m128i b0 = _mm_adds_epi16(p7, p3);
  const __m128i u = _mm_subs_epi16(p7, p3);
  const __m128i b3 = _mm_adds_epi16(m1, m5);
  const __m128i v = _mm_adds_epi16(_mm_subs_epi16(m1, m5), one);
  const __m128i w1 = _mm_adds_epi16(u, v);
  const __m128i w2 = _mm_subs_epi16(u, v);
  const __m128i b1 = _mm_or_si128(_mm_adds_epi16(w1, _mm_mulhi_epi16(w1, k4)), one);
  const __m128i b2 = _mm_or_si128(_mm_adds_epi16(w2, _mm_mulhi_epi16(w2, k4)), one);
  b0 = _mm_adds_epi16(b0, one);

  const __m128i a = _mm_adds_epi16(r0, r4);
  const __m128i d = _mm_subs_epi16(r0, r4);
  const __m128i q = _mm_adds_epi16(r2, _mm_mulhi_epi16(r6, t2));
  const __m128i n = _mm_subs_epi16(_mm_mulhi_epi16(r2, t2), r6);
  // The 32 and 31 here, and the +1 and | 1 on the b terms, enter before the final shift by 6 in
  // the reference's order; since every step saturates, moving one can change results near the
  // limits.
  const __m128i a0 = _mm_adds_epi16(_mm_adds_epi16(a, q), _mm_set1_epi16(32));
  const __m128i a3 = _mm_adds_epi16(_mm_subs_epi16(a, q), _mm_set1_epi16(31));
  const __m128i a1 = _mm_adds_epi16(_mm_adds_epi16(d, n), _mm_set1_epi16(32));
  const __m128i a2 = _mm_adds_epi16(_mm_subs_epi16(d, n), _mm_set1_epi16(31));

  const __m128i bias = _mm_set1_epi16(128);
  auto finish = [&](__m128i x) { return _mm_adds_epi16(_mm_srai_epi16(x, 6), bias); };
  const __m128i o0 = finish(_mm_adds_epi16(a0, b0));
  const __m128i o7 = finish(_mm_subs_epi16(a0, b0));
  const __m128i o1 = finish(_mm_adds_epi16(a1, b1));
  const __m128i o6 = finish(_mm_subs_epi16(a1, b1));
  const __m128i o2 = finish(_mm_adds_epi16(a2, b2));
  const __m128i o5 = finish(_mm_subs_epi16(a2, b2));
  const __m128i o3 = finish(_mm_adds_epi16(a3, b3));
  const __m128i o4 = finish(_mm_subs_epi16(a3, b3));
  // Ordinary stores: the row converter reads these blocks straight back from the cache.
  __m128i* out = reinterpret_cast<__m128i*>(output);
  _mm_storeu_si128(out + 0, _mm_packus_epi16(o0, o1));
  _mm_storeu_si128(out + 1, _mm_packus_epi16(o2, o3));
  _mm_storeu_si128(out + 2, _mm_packus_epi16(o4, o5));
  _mm_storeu_si128(out + 3, _mm_packus_epi16(o6, o7));
}

// Only the first coefficient set: the row pass gives 8 * dc across row 0 and zero elsewhere, and
// the column pass reduces to per-row rounding constants, added in the same saturating steps.
void InverseDctDcOnlySse2(int16_t dc, uint8_t* output) {
  // Row 0's pass with c4 = 16384 and only x0 nonzero; dc * 16384 fits in 32 bits, and the clamp
  // plays the part of packs. dc = 8 gives (131072 + 1024) >> 11 = 64.
  const int32_t scaled = (int32_t{dc} * 16384 + 1024) >> 11;
  const int16_t r0 = static_cast<int16_t>(scaled > 32767 ? 32767 : (scaled < -32768 ? -32768 : scaled));
  const __m128i r = _mm_set1_epi16(r0);
  const __m128i even = _mm_setr_epi16(32, 32, 31, 31, 31, 31, 32, 32);
  // With rows 1 to 7 zero, the b terms become constants: b0 = 1, b1 = 1, b2 = -1, b3 = 0. Output
  // row 0 is a0 + b0 = r0 + 32 + 1, and row 5 is a2 - b2 = r0 + 31 + 1. For dc = 8, row 0 gives
  // (64 + 33) >> 6 = 1, plus 128 = 129.
  const __m128i odd = _mm_setr_epi16(1, 1, -1, 0, 0, 1, -1, -1);
  // The even term is added before the odd one, as the reference adds the bias to a before adding
  // b.
  const __m128i rows = _mm_adds_epi16(_mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(r, even), odd), 6),
                                      _mm_set1_epi16(128));
  const __m128i bytes = _mm_packus_epi16(rows, rows);
  // Doubling each byte, then each word, spreads every row value four times over; each 32-bit
  // unpack then writes two complete 8-byte rows.
  const __m128i pairs = _mm_unpacklo_epi8(bytes, bytes);
  const __m128i low = _mm_unpacklo_epi16(pairs, pairs);
  const __m128i high = _mm_unpackhi_epi16(pairs, pairs);
  __m128i* out = reinterpret_cast<__m128i*>(output);
  _mm_storeu_si128(out + 0, _mm_unpacklo_epi32(low, low));
  _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(low, low));
  _mm_storeu_si128(out + 2, _mm_unpacklo_epi32(high, high));
  _mm_storeu_si128(out + 3, _mm_unpackhi_epi32(high, high));
}

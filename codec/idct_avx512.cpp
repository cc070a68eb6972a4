/*
 * Runs the integer 8x8 inverse DCT on four blocks per call, with the rows of block j in 128-bit
 * lane j of each 512-bit register. It uses the same row pass, column pass and rounding as
 * idct_sse2.cpp. The blocks sit one after another in one 64-byte-aligned buffer, and each block's
 * output goes to its own pointer in out. Unlike the SSE2 and AVX2 kernels, it takes all
 * coefficients into registers and then zeroes the buffer it read, so the caller can gather the
 * next four blocks into it without clearing it first.
 */
#include "idct_avx512.h"

// GCC 12's AVX-512 headers make their undefined vectors from themselves, which GCC then reports as
// uninitialised wherever some of the intrinsics are inlined (most of them in 32-bit builds).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "idct_constants.h"

// A function-level target keeps the module loadable on processors without AVX-512.
#define QEL_AVX512 __attribute__((target("avx512f,avx512bw")))

namespace {

// Copies one 8-entry constant set into all four lanes, using an aligned 16-byte load.
QEL_AVX512 inline __m512i All(const int16_t* pairs) {
  return _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(pairs)));
}

// Row i of block j in lane j.
QEL_AVX512 inline __m512i Rows(const int16_t* blocks, int i) {
  // A block is 64 int16, eight 16-byte rows, so r + 8, r + 16 and r + 24 are row i of blocks 1, 2
  // and 3: row 3 comes from 16-byte slots 3, 11, 19 and 27.
  const __m128i* r = reinterpret_cast<const __m128i*>(blocks) + i;
  const __m256i low =
      _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(r)), _mm_load_si128(r + 8), 1);
  const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(r + 16)),
                                               _mm_load_si128(r + 24), 1);
  return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

// The same steps as the AVX2 row pass: _MM_PERM_AAAA to _MM_PERM_DDDD broadcast dwords 0 to 3, and
// _MM_PERM_ABCD reverses them. All of these work within each lane, so the four blocks never mix.
QEL_AVX512 inline __m512i RowPass(__m512i x, const IdctRowPairs& t) {
  const __m512i s = _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(x, 0xD8), 0xD8);
  const __m512i x02 = _mm512_shuffle_epi32(s, _MM_PERM_AAAA);
  const __m512i x13 = _mm512_shuffle_epi32(s, _MM_PERM_BBBB);
  const __m512i x46 = _mm512_shuffle_epi32(s, _MM_PERM_CCCC);
  const __m512i x57 = _mm512_shuffle_epi32(s, _MM_PERM_DDDD);
  const __m512i e = _mm512_add_epi32(_mm512_madd_epi16(x02, All(t.even02)),
                                     _mm512_madd_epi16(x46, All(t.even46)));
  const __m512i o = _mm512_add_epi32(_mm512_madd_epi16(x13, All(t.odd13)),
                                     _mm512_madd_epi16(x57, All(t.odd57)));
  const __m512i rounded = _mm512_add_epi32(e, _mm512_set1_epi32(1024));
  const __m512i low = _mm512_srai_epi32(_mm512_add_epi32(rounded, o), 11);
  const __m512i high = _mm512_srai_epi32(_mm512_sub_epi32(rounded, o), 11);
  return _mm512_packs_epi32(low, _mm512_shuffle_epi32(high, _MM_PERM_ABCD));
}

// The last two rows of camera blocks nearly always are zero, so the test seldom mispredicts.
QEL_AVX512 inline void RowPassPair(__m512i x, __m512i y, int i, __m512i* rx, __m512i* ry) {
  // The mask is zero only when no bit is set in rows 6 and 7 of any of the four blocks.
  if (_mm512_test_epi64_mask(_mm512_or_si512(x, y), _mm512_or_si512(x, y)) == 0) {
    *rx = *ry = _mm512_setzero_si512();
  } else {
    *rx = RowPass(x, kIdctRowPairs[i]);
    *ry = RowPass(y, kIdctRowPairs[i + 1]);
  }
}

QEL_AVX512 inline __m512i Finish(__m512i x) {
  return _mm512_adds_epi16(_mm512_srai_epi16(x, 6), _mm512_set1_epi16(128));
}

// Lane j of v holds two output rows of block j, which go to out[j] at offset with unaligned
// stores.
QEL_AVX512 inline void StoreRows(uint8_t* const* out, int offset, __m512i v) {
  const __m256i low = _mm512_castsi512_si256(v);
  const __m256i high = _mm512_extracti64x4_epi64(v, 1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + offset), _mm256_castsi256_si128(low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1] + offset), _mm256_extracti128_si256(low, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2] + offset), _mm256_castsi256_si128(high));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out[3] + offset), _mm256_extracti128_si256(high, 1));
}

// kTopHalf: rows 4 to 7 of all four blocks are zero, so their row passes are zeros too and the
// column pass's terms of them fold away.
template <bool kTopHalf>
QEL_AVX512 inline void InverseQuad(int16_t* blocks, uint8_t* const* out) {
  // Every row that is used is read here, before the loop below overwrites the same memory.
  const __m512i r0 = RowPass(Rows(blocks, 0), kIdctRowPairs[0]);
  const __m512i r1 = RowPass(Rows(blocks, 1), kIdctRowPairs[1]);
  const __m512i r2 = RowPass(Rows(blocks, 2), kIdctRowPairs[2]);
  const __m512i r3 = RowPass(Rows(blocks, 3), kIdctRowPairs[3]);
  __m512i r4 = _mm512_setzero_si512(), r5 = r4, r6 = r4, r7 = r4;
  if (!kTopHalf) {
    r4 = RowPass(Rows(blocks, 4), kIdctRowPairs[4]);
    r5 = RowPass(Rows(blocks, 5), kIdctRowPairs[5]);
    RowPassPair(Rows(blocks, 6), Rows(blocks, 7), 6, &r6, &r7);
  }
  // The coefficients are read: the next blocks start from zeros.
  __m512i* clear = reinterpret_cast<__m512i*>(blocks);
  // Eight aligned 64-byte stores cover the 512 bytes of the four blocks. Block j's rows 0 to 3 are
  // slot 2j and its rows 4 to 7 are slot 2j + 1, so the top-half case stores only the even slots.
  for (int i = 0; i < 8; ++i) {
    // Rows 0 to 3 of a block are its first 64 bytes.
    if (!kTopHalf || (i & 1) == 0) _mm512_store_si512(clear + i, _mm512_setzero_si512());
  }

  const __m512i t1 = _mm512_set1_epi16(kIdctT1);
  const __m512i t2 = _mm512_set1_epi16(kIdctT2);
  const __m512i t3 = _mm512_set1_epi16(kIdctT3);
  const __m512i k4 = _mm512_set1_epi16(kIdctK4);
  const __m512i one = _mm512_set1_epi16(1);

  // Each register holds one row of all four blocks, so every 16-bit lane is one column and 32
  // columns go through the same saturating steps as the SSE2 kernel at once.
  const __m512i p7 = _mm512_adds_epi16(r1, _mm512_mulhi_epi16(r7, t1));
  const __m512i m1 = _mm512_subs_epi16(_mm512_mulhi_epi16(r1, t1), r7);
  const __m512i p3 = _mm512_adds_epi16(r3, _mm512_adds_epi16(_mm512_mulhi_epi16(r5, t3), r5));
  const __m512i m5 = _mm512_subs_epi16(r5, _mm512_adds_epi16(_mm512_mulhi_epi16(r3, t3), r3));
  __m512i b0 = _mm512_adds_epi16(p7, p3);
  const __m512i u = _mm512_subs_epi16(p7, p3);
  const __m512i b3 = _mm512_adds_epi16(m1, m5);
  const __m512i v = _mm512_adds_epi16(_mm512_subs_epi16(m1, m5), one);
  const __m512i w1 = _mm512_adds_epi16(u, v);
  const __m512i w2 = _mm512_subs_epi16(u, v);
  const __m512i b1 = _mm512_or_si512(_mm512_adds_epi16(w1, _mm512_mulhi_epi16(w1, k4)), one);
  const __m512i b2 = _mm512_or_si512(_mm512_adds_epi16(w2, _mm512_mulhi_epi16(w2, k4)), one);
  b0 = _mm512_adds_epi16(b0, one);

  const __m512i sum = _mm512_adds_epi16(r0, r4);
  const __m512i difference = _mm512_subs_epi16(r0, r4);
  const __m512i q = _mm512_adds_epi16(r2, _mm512_mulhi_epi16(r6, t2));
  const __m512i n = _mm512_subs_epi16(_mm512_mulhi_epi16(r2, t2), r6);
  const __m512i a0 = _mm512_adds_epi16(_mm512_adds_epi16(sum, q), _mm512_set1_epi16(32));
  const __m512i a3 = _mm512_adds_epi16(_mm512_subs_epi16(sum, q), _mm512_set1_epi16(31));
  const __m512i a1 = _mm512_adds_epi16(_mm512_adds_epi16(difference, n), _mm512_set1_epi16(32));
  const __m512i a2 = _mm512_adds_epi16(_mm512_subs_epi16(difference, n), _mm512_set1_epi16(31));

  const __m512i o0 = Finish(_mm512_adds_epi16(a0, b0));
  const __m512i o7 = Finish(_mm512_subs_epi16(a0, b0));
  const __m512i o1 = Finish(_mm512_adds_epi16(a1, b1));
  const __m512i o6 = Finish(_mm512_subs_epi16(a1, b1));
  const __m512i o2 = Finish(_mm512_adds_epi16(a2, b2));
  const __m512i o5 = Finish(_mm512_subs_epi16(a2, b2));
  const __m512i o3 = Finish(_mm512_adds_epi16(a3, b3));
  const __m512i o4 = Finish(_mm512_subs_epi16(a3, b3));
  // The unsigned pack works per lane, which keeps block j's bytes in lane j.
  StoreRows(out, 0, _mm512_packus_epi16(o0, o1));
  StoreRows(out, 16, _mm512_packus_epi16(o2, o3));
  StoreRows(out, 32, _mm512_packus_epi16(o4, o5));
  StoreRows(out, 48, _mm512_packus_epi16(o6, o7));
}

}  // namespace

// The outer functions share the target attribute, so the inline helpers can be inlined into them.
QEL_AVX512 void InverseDctQuadAvx512(int16_t* blocks, uint8_t* const* out) {
  InverseQuad<false>(blocks, out);
}

// Rows 4 to 7 are neither read nor cleared, so any nonzero values there are ignored and left in
// place.
QEL_AVX512 void InverseDctQuadTopAvx512(int16_t* blocks, uint8_t* const* out) {
  InverseQuad<true>(blocks, out);
}

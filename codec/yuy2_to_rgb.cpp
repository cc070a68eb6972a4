// SSE2 YUY2 to RGB row converters: 16 pixels (32 source bytes) per step, the rest of each row
// through the scalar pair conversion, so any width works without touching bytes beyond a row.
#include "yuy2_to_rgb.h"
#include "simd_level.h"
#include "yuy2_to_rgb_constants.h"
#include "yuy2_to_rgb_kernels.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

struct Constants {
  __m128i byteMask = _mm_set1_epi32(0xFF);
  __m128i sixteen = _mm_set1_epi16(16);
  __m128i half = _mm_set1_epi16(128);
  __m128i yScale = _mm_set1_epi16(kYScale);
  __m128i uToBlue = _mm_set1_epi16(kUToBlue);
  __m128i vToRed = _mm_set1_epi16(kVToRed);
  __m128i uToGreen = _mm_set1_epi16(kUToGreen);
  __m128i vToGreen = _mm_set1_epi16(kVToGreen);
  __m128i zero = _mm_setzero_si128();
};

// 16 pixels from two 16-byte loads (pixel pairs 0..3 and 4..7) into four registers of four
// blue, green, red, 0 pixels each, in pixel order.
inline void Convert16(const Constants& k, __m128i s0, __m128i s1, __m128i out[4]) {
  // Split each Y0 U Y1 V dword into its four bytes, one pixel pair per 16-bit lane.
  const __m128i yEven = _mm_packs_epi32(_mm_and_si128(s0, k.byteMask),
                                        _mm_and_si128(s1, k.byteMask));
  const __m128i yOdd = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(s0, 16), k.byteMask),
                                       _mm_and_si128(_mm_srli_epi32(s1, 16), k.byteMask));
  const __m128i u = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(s0, 8), k.byteMask),
                                    _mm_and_si128(_mm_srli_epi32(s1, 8), k.byteMask));
  const __m128i v = _mm_packs_epi32(_mm_srli_epi32(s0, 24), _mm_srli_epi32(s1, 24));

  const __m128i lEven =
      _mm_mulhi_epi16(_mm_slli_epi16(_mm_subs_epu16(yEven, k.sixteen), 3), k.yScale);
  const __m128i lOdd =
      _mm_mulhi_epi16(_mm_slli_epi16(_mm_subs_epu16(yOdd, k.sixteen), 3), k.yScale);
  const __m128i cu = _mm_slli_epi16(_mm_sub_epi16(u, k.half), 3);
  const __m128i cv = _mm_slli_epi16(_mm_sub_epi16(v, k.half), 3);
  const __m128i blue = _mm_mulhi_epi16(cu, k.uToBlue);
  const __m128i red = _mm_mulhi_epi16(cv, k.vToRed);
  const __m128i green =
      _mm_adds_epi16(_mm_mulhi_epi16(cu, k.uToGreen), _mm_mulhi_epi16(cv, k.vToGreen));

  // Clamp to bytes: [even pixels of pairs 0..7 | odd pixels of pairs 0..7].
  const __m128i b8 = _mm_packus_epi16(_mm_adds_epi16(lEven, blue), _mm_adds_epi16(lOdd, blue));
  const __m128i g8 = _mm_packus_epi16(_mm_adds_epi16(lEven, green), _mm_adds_epi16(lOdd, green));
  const __m128i r8 = _mm_packus_epi16(_mm_adds_epi16(lEven, red), _mm_adds_epi16(lOdd, red));

  const __m128i bgEven = _mm_unpacklo_epi8(b8, g8);
  const __m128i bgOdd = _mm_unpackhi_epi8(b8, g8);
  const __m128i rEven = _mm_unpacklo_epi8(r8, k.zero);
  const __m128i rOdd = _mm_unpackhi_epi8(r8, k.zero);
  const __m128i evenLo = _mm_unpacklo_epi16(bgEven, rEven);  // pixels 0, 2, 4, 6
  const __m128i evenHi = _mm_unpackhi_epi16(bgEven, rEven);  // pixels 8, 10, 12, 14
  const __m128i oddLo = _mm_unpacklo_epi16(bgOdd, rOdd);     // pixels 1, 3, 5, 7
  const __m128i oddHi = _mm_unpackhi_epi16(bgOdd, rOdd);     // pixels 9, 11, 13, 15
  out[0] = _mm_unpacklo_epi32(evenLo, oddLo);
  out[1] = _mm_unpackhi_epi32(evenLo, oddLo);
  out[2] = _mm_unpacklo_epi32(evenHi, oddHi);
  out[3] = _mm_unpackhi_epi32(evenHi, oddHi);
}

inline __m128i Reverse4(__m128i x) { return _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 1, 2, 3)); }

// Four 0RGB dwords to their 12 bytes of blue, green, red, in bytes 0..11 (12..15 zero).
inline __m128i Pack12(__m128i x, __m128i lowMask) {
  // In each qword p0 | p1 << 32 becomes p0 | p1 << 24.
  const __m128i q = _mm_or_si128(_mm_and_si128(x, lowMask),
                                 _mm_andnot_si128(lowMask, _mm_srli_epi64(x, 8)));
  return _mm_or_si128(_mm_move_epi64(q), _mm_slli_si128(_mm_srli_si128(q, 8), 6));
}

template <bool kStream>
inline void Store(uint8_t* d, __m128i x) {
  if (kStream) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(d), x);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), x);
  }
}

template <bool kStream>
inline void Store48(uint8_t* d, const __m128i px[4], __m128i lowMask) {
  const __m128i x0 = Pack12(px[0], lowMask);
  const __m128i x1 = Pack12(px[1], lowMask);
  const __m128i x2 = Pack12(px[2], lowMask);
  const __m128i x3 = Pack12(px[3], lowMask);
  Store<kStream>(d, _mm_or_si128(x0, _mm_slli_si128(x1, 12)));
  Store<kStream>(d + 16, _mm_or_si128(_mm_srli_si128(x1, 4), _mm_slli_si128(x2, 8)));
  Store<kStream>(d + 32, _mm_or_si128(_mm_srli_si128(x2, 8), _mm_slli_si128(x3, 4)));
}

constexpr ptrdiff_t kPrefetchAhead = 512;

inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The pairs [firstPair, pixels / 2) of a row of `pixels` (even) pixels, one at a time.
template <int kBytesPerPixel, bool kMirrored>
void ConvertPairs(uint8_t* d, const uint8_t* s, ptrdiff_t pixels, ptrdiff_t firstPair) {
  for (ptrdiff_t pair = firstPair; pair < pixels / 2; ++pair) {
    const uint8_t* sp = kMirrored ? s + (pixels - 2 - 2 * pair) * 2 : s + 4 * pair;
    const Rgb24Pair p = Yuy2PairToRgb(sp[0], sp[1], sp[2], sp[3]);
    uint8_t* a = d + 2 * pair * kBytesPerPixel;
    uint8_t* b = a + kBytesPerPixel;
    if (kMirrored) {
      // The source pair's second pixel comes first.
      a[0] = p.b1; a[1] = p.g1; a[2] = p.r1;
      b[0] = p.b0; b[1] = p.g0; b[2] = p.r0;
    } else {
      a[0] = p.b0; a[1] = p.g0; a[2] = p.r0;
      b[0] = p.b1; b[1] = p.g1; b[2] = p.r1;
    }
    if (kBytesPerPixel == 4) {
      a[3] = 0;
      b[3] = 0;
    }
  }
}

// One row of `pixels` (even) pixels, from step `firstStep` on. kStream selects non-temporal
// stores; the caller passes true only for a 16-byte-aligned destination row, and every step keeps
// that alignment. The source is always read forwards, the order the hardware prefetch follows
// best: mirrored, the destination steps go down the row instead, after the pairs at its end.
template <int kBytesPerPixel, bool kMirrored, bool kStream>
void ConvertRowSse2(uint8_t* d, const uint8_t* s, ptrdiff_t pixels, ptrdiff_t firstStep,
                    ptrdiff_t sourceAhead = 0) {
  const Constants k;
  const __m128i lowMask = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);
  const ptrdiff_t steps = pixels / 16;
  if (kMirrored) ConvertPairs<kBytesPerPixel, kMirrored>(d, s, pixels, 8 * steps);
  __m128i px[4];
  for (ptrdiff_t n = 0; n < steps - firstStep; ++n) {
    const ptrdiff_t i = kMirrored ? steps - 1 - n : firstStep + n;
    // Mirrored: destination step i takes the source pixels [pixels - 16 (i + 1), pixels - 16 i).
    const uint8_t* src = kMirrored ? s + (pixels - 16 * (i + 1)) * 2 : s + 32 * i;
    if (sourceAhead != 0) _mm_prefetch(PrefetchAddress(src, sourceAhead), _MM_HINT_NTA);
    Convert16(k, Load(src), Load(src + 16), px);
    if (kMirrored) {
      const __m128i a = Reverse4(px[3]), b = Reverse4(px[2]), c = Reverse4(px[1]),
                    e = Reverse4(px[0]);
      px[0] = a; px[1] = b; px[2] = c; px[3] = e;
    }
    uint8_t* dst = d + i * 16 * kBytesPerPixel;
    if (kBytesPerPixel == 3) {
      Store48<kStream>(dst, px, lowMask);
    } else {
      for (int j = 0; j < 4; ++j) Store<kStream>(dst + 16 * j, px[j]);
    }
  }
  if (!kMirrored) ConvertPairs<kBytesPerPixel, kMirrored>(d, s, pixels, 8 * steps);
}

// ---- AVX2: the same arithmetic on 32 pixels per step ----------------------------------------
// Built with a function-level target so the module still runs on SSE2-only processors; chosen at
// run time.
#define QEL_AVX2 __attribute__((target("avx2")))

struct Constants256 {
  __m256i yScale, lumaBias, lumaWeight, signFlip, chromaWeight, ones, zero;
  __m256i blueRedScale, greenScale, lowWord, highWord;
  __m256i wordReverse, packMask, reverse8;
};

// A value the compiler must not look into. It otherwise turns byte shuffles by a constant that
// moves whole words into two word shuffles, twice the work on the shuffle unit.
QEL_AVX2 inline __m256i Opaque(__m256i x) {
  asm("" : "+x"(x));
  return x;
}

// kTurned: the constants for pairs whose two words are swapped (Y1 V, then Y0 U).
template <bool kTurned>
QEL_AVX2 inline Constants256 MakeConstants256() {
  Constants256 k;
  k.yScale = _mm256_set1_epi16(kYScale);
  k.lumaBias = _mm256_set1_epi16(16);          // 16 off each Y byte, 0 off each chroma byte
  k.lumaWeight = _mm256_set1_epi16(8);         // 8 x Y byte + 0 x chroma byte
  k.signFlip = _mm256_set1_epi8(static_cast<char>(0x80));
  k.chromaWeight = _mm256_set1_epi16(8 << 8);  // 0 x Y byte + 8 x chroma byte
  k.ones = _mm256_set1_epi16(1);
  k.zero = _mm256_setzero_si256();
  // Products with the pair's words: (U, V) as they come, (V, U) turned.
  k.blueRedScale = _mm256_set1_epi32(kTurned ? WordPair(kVToRed, kUToBlue)
                                             : WordPair(kUToBlue, kVToRed));
  k.greenScale = _mm256_set1_epi32(kTurned ? WordPair(kVToGreen, kUToGreen)
                                           : WordPair(kUToGreen, kVToGreen));
  // The low or the high word of each pair into both of its pixels.
  k.lowWord = Opaque(_mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13,
                                      0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
  k.highWord = Opaque(_mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15,
                                       2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15));
  // The four words of each qword in reverse order: two pixel pairs turned around.
  k.wordReverse = Opaque(_mm256_setr_epi8(6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8, 9,
                                          6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8, 9));
  const char z = static_cast<char>(0x80);
  k.packMask = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z,
                                0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z);
  k.reverse8 = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  return k;
}

// 32 pixels from two registers of 16 source bytes per lane (s0 and s1 hold 4 pixel pairs per
// lane each). Luma stays in one 16-bit lane per pixel: 8 sat(Y - 16) comes from one unsigned
// multiply-add over the byte pairs. Chroma is worked out once per pair: with the bytes' signs
// flipped, a multiply-add leaves 8 (U - 128) and 8 (V - 128) in the pair's two words, one
// product gives the blue and the red term side by side, another the two green products, which a
// word multiply-add by 1 sums (exactly, as the saturating add would: they are far from the
// limits); a byte shuffle then hands each term to both pixels of its pair.
// The per-lane packs leave, in each lane, out[0] = pixels 0..3 of s0's lane, out[1] = its pixels
// 4..7, out[2] and out[3] the same of s1's lane; the caller arranges the input lanes so that this
// is the order it stores.
// kTurned: each pair's words are swapped (the caller turned the pixels around), so V comes first;
// the constants say so (MakeConstants256<true>).
template <bool kTurned = false>
QEL_AVX2 inline void Convert32(const Constants256& k, __m256i s0, __m256i s1, __m256i out[4]) {
  __m256i b[2], g[2], r[2];
  const __m256i src[2] = {s0, s1};
  for (int i = 0; i < 2; ++i) {
    const __m256i luma = _mm256_mulhi_epi16(
        _mm256_maddubs_epi16(_mm256_subs_epu8(src[i], k.lumaBias), k.lumaWeight), k.yScale);
    const __m256i chroma =
        _mm256_maddubs_epi16(k.chromaWeight, _mm256_xor_si256(src[i], k.signFlip));
    const __m256i blueRed = _mm256_mulhi_epi16(chroma, k.blueRedScale);
    const __m256i green =
        _mm256_madd_epi16(_mm256_mulhi_epi16(chroma, k.greenScale), k.ones);
    const __m256i blue = _mm256_shuffle_epi8(blueRed, kTurned ? k.highWord : k.lowWord);
    const __m256i red = _mm256_shuffle_epi8(blueRed, kTurned ? k.lowWord : k.highWord);
    b[i] = _mm256_adds_epi16(luma, blue);
    g[i] = _mm256_adds_epi16(luma, _mm256_shuffle_epi8(green, k.lowWord));
    r[i] = _mm256_adds_epi16(luma, red);
  }
  const __m256i b8 = _mm256_packus_epi16(b[0], b[1]);
  const __m256i g8 = _mm256_packus_epi16(g[0], g[1]);
  const __m256i r8 = _mm256_packus_epi16(r[0], r[1]);
  const __m256i bgLo = _mm256_unpacklo_epi8(b8, g8);
  const __m256i bgHi = _mm256_unpackhi_epi8(b8, g8);
  const __m256i rLo = _mm256_unpacklo_epi8(r8, k.zero);
  const __m256i rHi = _mm256_unpackhi_epi8(r8, k.zero);
  out[0] = _mm256_unpacklo_epi16(bgLo, rLo);
  out[1] = _mm256_unpackhi_epi16(bgLo, rLo);
  out[2] = _mm256_unpacklo_epi16(bgHi, rHi);
  out[3] = _mm256_unpackhi_epi16(bgHi, rHi);
}

// Four blue, green, red, 0 pixels per lane to their 12 bytes, in bytes 0..11 (12..15 zero).
QEL_AVX2 inline __m256i Pack12x2(__m256i x, __m256i packMask) {
  return _mm256_shuffle_epi8(x, packMask);
}

template <bool kStream>
QEL_AVX2 inline void Store16(uint8_t* d, __m128i x) {
  if (kStream) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(d), x);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), x);
  }
}

// x[j] = [g(j) | g(j+4)] for j = 0..3: 96 bytes, written as six 16-byte stores so that a
// 16-byte-aligned row keeps every store aligned.
template <bool kStream>
QEL_AVX2 inline void Store96(uint8_t* d, const __m256i x[4], __m256i packMask) {
  const __m256i x0 = Pack12x2(x[0], packMask);
  const __m256i x1 = Pack12x2(x[1], packMask);
  const __m256i x2 = Pack12x2(x[2], packMask);
  const __m256i x3 = Pack12x2(x[3], packMask);
  const __m256i y0 = _mm256_or_si256(x0, _mm256_slli_si256(x1, 12));
  const __m256i y1 = _mm256_or_si256(_mm256_srli_si256(x1, 4), _mm256_slli_si256(x2, 8));
  const __m256i y2 = _mm256_or_si256(_mm256_srli_si256(x2, 8), _mm256_slli_si256(x3, 4));
  Store16<kStream>(d, _mm256_castsi256_si128(y0));
  Store16<kStream>(d + 16, _mm256_castsi256_si128(y1));
  Store16<kStream>(d + 32, _mm256_castsi256_si128(y2));
  Store16<kStream>(d + 48, _mm256_extracti128_si256(y0, 1));
  Store16<kStream>(d + 64, _mm256_extracti128_si256(y1, 1));
  Store16<kStream>(d + 80, _mm256_extracti128_si256(y2, 1));
}

// The two registers Convert32 takes for 32-bit destination step i of a row of `pixels` pixels.
// Forwards, qwords in the order 0, 2, 1, 3 make out[j] hold pixels 8j .. 8j+7 in order.
// Mirrored, the step's 16 pairs are turned around first: qwords 3, 1, 2, 0 of the second half,
// then of the first, each with its four words reversed, are the destination's pixels in that same
// order.
template <bool kMirrored>
QEL_AVX2 inline void LoadStep32(const Constants256& k, const uint8_t* s, ptrdiff_t pixels,
                                ptrdiff_t i, ptrdiff_t sourceAhead, __m256i in[2]) {
  // Mirrored: destination step i takes the source pixels [pixels - 32 (i + 1), pixels - 32 i).
  const uint8_t* src = kMirrored ? s + (pixels - 32 * (i + 1)) * 2 : s + 64 * i;
  if (sourceAhead != 0) _mm_prefetch(PrefetchAddress(src, sourceAhead), _MM_HINT_NTA);
  const __m256i l0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
  const __m256i l1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
  if (kMirrored) {
    in[0] = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(l1, _MM_SHUFFLE(0, 2, 1, 3)),
                                k.wordReverse);
    in[1] = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(l0, _MM_SHUFFLE(0, 2, 1, 3)),
                                k.wordReverse);
  } else {
    in[0] = _mm256_permute4x64_epi64(l0, _MM_SHUFFLE(3, 1, 2, 0));
    in[1] = _mm256_permute4x64_epi64(l1, _MM_SHUFFLE(3, 1, 2, 0));
  }
}

// One 32-bit row. Each step loads and arranges the next step's source before converting its own:
// the cross-lane moves are slow to deliver, and waiting on them held the whole step up (about 4 %
// of the time here). The source is always read forwards, the order the hardware prefetch follows
// best: mirrored, the destination steps go down the row instead, after the pixels at its end.
template <bool kMirrored, bool kStream>
QEL_AVX2 void ConvertRow32Avx2(uint8_t* d, const uint8_t* s, ptrdiff_t pixels,
                               ptrdiff_t sourceAhead) {
  const Constants256 k = MakeConstants256<kMirrored>();
  const ptrdiff_t steps = pixels / 32;
  // Mirrored, the last 16-pixel step and the pairs (the start of the source row) come first.
  if (kMirrored) ConvertRowSse2<4, true, kStream>(d, s, pixels, 2 * steps, sourceAhead);
  if (steps > 0) {
    __m256i current[2], next[2], o[4];
    LoadStep32<kMirrored>(k, s, pixels, kMirrored ? steps - 1 : 0, sourceAhead, current);
    for (ptrdiff_t n = 0; n < steps; ++n) {
      const ptrdiff_t i = kMirrored ? steps - 1 - n : n;
      // The last step loads itself again rather than reading past the row.
      const ptrdiff_t after = n + 1 < steps ? n + 1 : n;
      LoadStep32<kMirrored>(k, s, pixels, kMirrored ? steps - 1 - after : after, sourceAhead,
                            next);
      Convert32<kMirrored>(k, current[0], current[1], o);
      uint8_t* dst = d + i * 128;
      for (int j = 0; j < 4; ++j) {
        if (kStream) {
          _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 32 * j), o[j]);
        } else {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32 * j), o[j]);
        }
      }
      current[0] = next[0];
      current[1] = next[1];
    }
  }
  // The last 16-pixel step and the pairs after it.
  if (!kMirrored) ConvertRowSse2<4, false, kStream>(d, s, pixels, 2 * steps, sourceAhead);
}

template <int kBytesPerPixel, bool kMirrored, bool kStream>
QEL_AVX2 void ConvertRowAvx2(uint8_t* d, const uint8_t* s, ptrdiff_t pixels,
                             ptrdiff_t sourceAhead) {
  if constexpr (kBytesPerPixel == 4) {
    ConvertRow32Avx2<kMirrored, kStream>(d, s, pixels, sourceAhead);
  } else {
    const Constants256 k = MakeConstants256<false>();
    const ptrdiff_t steps = pixels / 32;
    // Mirrored, the last 16-pixel step and the pairs (the start of the source row) come first.
    if (kMirrored) ConvertRowSse2<3, kMirrored, kStream>(d, s, pixels, 2 * steps, sourceAhead);
    __m256i o[4], x[4];
    for (ptrdiff_t n = 0; n < steps; ++n) {
      const ptrdiff_t i = kMirrored ? steps - 1 - n : n;
      const uint8_t* src = kMirrored ? s + (pixels - 32 * (i + 1)) * 2 : s + 64 * i;
      if (sourceAhead != 0) _mm_prefetch(PrefetchAddress(src, sourceAhead), _MM_HINT_NTA);
      const __m256i l0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
      const __m256i l1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
      // Lanes [pixels 0..15 | 16..31] make out[j] = [g(j) | g(j+4)], what the 96-byte store
      // merges lane by lane.
      Convert32(k, _mm256_permute2x128_si256(l0, l1, 0x20),
                _mm256_permute2x128_si256(l0, l1, 0x31), o);
      if (kMirrored) {
        for (int j = 0; j < 4; ++j) x[j] = _mm256_permutevar8x32_epi32(o[3 - j], k.reverse8);
      } else {
        for (int j = 0; j < 4; ++j) x[j] = o[j];
      }
      Store96<kStream>(d + i * 96, x, k.packMask);
    }
    // The last 16-pixel step and the pairs after it.
    if (!kMirrored) ConvertRowSse2<3, kMirrored, kStream>(d, s, pixels, 2 * steps, sourceAhead);
  }
}

// One row at the kernel of kLevel. Streamed rows need the alignment of StreamAlignment(), which
// every step keeps; the caller checks it.
template <int kBytesPerPixel, SimdLevel kLevel, bool kMirrored, bool kStream>
void ConvertRow(uint8_t* d, const uint8_t* s, ptrdiff_t pixels, ptrdiff_t sourceAhead) {
  if (kLevel == SimdLevel::kAvx512) {
    if (kStream && kBytesPerPixel == 3) {
      // A 24-bit row `off` bytes past a 64-byte boundary (a multiple of 16) reaches the next one
      // after `off` pixels (3 off + off is a multiple of 64): those take the 16-byte stores.
      // Mirrored, they come from the end of the source row.
      const ptrdiff_t head =
          std::min(pixels, static_cast<ptrdiff_t>(reinterpret_cast<uintptr_t>(d) & 63));
      ConvertRowAvx2<kBytesPerPixel, kMirrored, kStream>(d, kMirrored ? s + (pixels - head) * 2 : s,
                                                         head, sourceAhead);
      d += head * kBytesPerPixel;
      if (!kMirrored) s += head * 2;
      pixels -= head;
    }
    const ptrdiff_t done =
        Yuy2ToRgbStepsAvx512(d, s, pixels, kBytesPerPixel, kMirrored, kStream, sourceAhead);
    // The rest of the destination row; mirrored, it comes from the start of the source row.
    ConvertRowAvx2<kBytesPerPixel, kMirrored, kStream>(
        d + done * kBytesPerPixel, kMirrored ? s : s + done * 2, pixels - done, sourceAhead);
  } else if (kLevel == SimdLevel::kAvx2) {
    ConvertRowAvx2<kBytesPerPixel, kMirrored, kStream>(d, s, pixels, sourceAhead);
  } else {
    ConvertRowSse2<kBytesPerPixel, kMirrored, kStream>(d, s, pixels, 0, sourceAhead);
  }
}

// The alignment a streamed row needs: that of the kernel's widest non-temporal store for 32-bit
// rows; 16 bytes for 24-bit ones, which reach the AVX-512 stores' alignment on their own.
constexpr uintptr_t StreamAlignment(int bytesPerPixel, SimdLevel level) {
  if (bytesPerPixel == 3) return 16;
  return level == SimdLevel::kAvx512 ? 64 : (level == SimdLevel::kAvx2 ? 32 : 16);
}

// Rows at any strides. Source rows going up the buffer run against the hardware prefetch, so
// each step then prefetches the same place two rows on; rows going down prefetch `downAhead`
// bytes on (0: none).
template <int kBytesPerPixel, SimdLevel kLevel, bool kMirrored>
void ConvertRows(uint8_t* destination, ptrdiff_t destinationStride, const uint8_t* source,
                 ptrdiff_t sourceStride, ptrdiff_t pixels, ptrdiff_t rows, bool streamed,
                 ptrdiff_t downAhead) {
  constexpr uintptr_t kStreamAlign = StreamAlignment(kBytesPerPixel, kLevel) - 1;
  const ptrdiff_t sourceAhead = sourceStride < 0 ? 2 * sourceStride : downAhead;
  bool anyStreamed = false;
  for (ptrdiff_t row = 0; row < rows; ++row) {
    const uint8_t* s = source + row * sourceStride;
    uint8_t* d = destination + row * destinationStride;
    if (streamed && (reinterpret_cast<uintptr_t>(d) & kStreamAlign) == 0) {
      ConvertRow<kBytesPerPixel, kLevel, kMirrored, true>(d, s, pixels, sourceAhead);
      anyStreamed = true;
    } else {
      ConvertRow<kBytesPerPixel, kLevel, kMirrored, false>(d, s, pixels, sourceAhead);
    }
  }
  // Non-temporal stores are weakly ordered: make them visible before returning.
  if (anyStreamed) _mm_sfence();
}

template <SimdLevel kLevel>
void ConvertRows32(uint8_t* destination, ptrdiff_t destinationStride, const uint8_t* source,
                   ptrdiff_t sourceStride, ptrdiff_t pixels, ptrdiff_t rows, bool mirrored,
                   bool streamed) {
  if (mirrored) {
    ConvertRows<4, kLevel, true>(destination, destinationStride, source, sourceStride, pixels, rows,
                                 streamed, 0);
  } else {
    ConvertRows<4, kLevel, false>(destination, destinationStride, source, sourceStride, pixels,
                                  rows, streamed, 0);
  }
}

// A whole frame: destination rows forwards, source rows forwards or up from the last, through
// the row kernels in one pass. Read forwards, a streamed frame's source arrives late without a
// prefetch ahead of the hardware's (up to a quarter of the 24-bit frames' time).
template <int kBytesPerPixel, SimdLevel kLevel, bool kMirrored>
void ConvertFrame(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
                  int32_t rowOrder) {
  if (width < 2 || height < 1) return;
  const ptrdiff_t pixels = static_cast<ptrdiff_t>(width) & ~static_cast<ptrdiff_t>(1);
  const ptrdiff_t sourceStride = pixels * 2, destinationStride = pixels * kBytesPerPixel;
  const uint8_t* first = rowOrder != 0 ? source : source + (height - 1) * sourceStride;
  ConvertRows<kBytesPerPixel, kLevel, kMirrored>(
      destination, destinationStride, first, rowOrder != 0 ? sourceStride : -sourceStride, pixels,
      height, int64_t{destinationStride} * height >= kYuy2StreamedBytes, kPrefetchAhead);
}

void ConvertRows32Reference(uint8_t* destination, ptrdiff_t destinationStride,
                            const uint8_t* source, ptrdiff_t sourceStride, int32_t width,
                            ptrdiff_t rows, bool mirrored) {
  for (ptrdiff_t row = 0; row < rows; ++row) {
    uint8_t* d = destination + row * destinationStride;
    const uint8_t* s = source + row * sourceStride;
    if (mirrored) {
      Yuy2ToRgb32MirroredReference(d, s, width, 1, 1);
    } else {
      Yuy2ToRgb32Reference(d, s, width, 1, 1);
    }
  }
}

}  // namespace

void Yuy2ToRgb32Rows(uint8_t* destination, ptrdiff_t destinationStride, const uint8_t* source,
                     ptrdiff_t sourceStride, int32_t width, int32_t rows, bool mirrored,
                     bool streamed) {
  if (width < 2 || rows < 1) return;
  const ptrdiff_t pixels = static_cast<ptrdiff_t>(width) & ~static_cast<ptrdiff_t>(1);
  switch (CurrentSimdLevel()) {
    case SimdLevel::kAvx512:
      ConvertRows32<SimdLevel::kAvx512>(destination, destinationStride, source, sourceStride,
                                        pixels, rows, mirrored, streamed);
      break;
    case SimdLevel::kAvx2:
      ConvertRows32<SimdLevel::kAvx2>(destination, destinationStride, source, sourceStride,
                                      pixels, rows, mirrored, streamed);
      break;
    case SimdLevel::kSse2:
      ConvertRows32<SimdLevel::kSse2>(destination, destinationStride, source, sourceStride,
                                      pixels, rows, mirrored, streamed);
      break;
    case SimdLevel::kNone:
      ConvertRows32Reference(destination, destinationStride, source, sourceStride, width, rows,
                             mirrored);
      break;
  }
}

bool PixelKernelsUseAvx2() {
  return static_cast<int>(SupportedSimdLevel()) >= static_cast<int>(SimdLevel::kAvx2);
}

#define QEL_DEFINE_CONVERTER(name, bpp, mirrored)                                         \
  void name##Sse2(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t rowOrder) { \
    ConvertFrame<bpp, SimdLevel::kSse2, mirrored>(d, s, w, h, rowOrder);                  \
  }                                                                                       \
  void name##Avx2(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t rowOrder) { \
    ConvertFrame<bpp, SimdLevel::kAvx2, mirrored>(d, s, w, h, rowOrder);                  \
  }                                                                                       \
  void name(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t rowOrder) {       \
    switch (CurrentSimdLevel()) {                                                         \
      case SimdLevel::kAvx512:                                                            \
        ConvertFrame<bpp, SimdLevel::kAvx512, mirrored>(d, s, w, h, rowOrder);            \
        break;                                                                            \
      case SimdLevel::kAvx2:                                                              \
        name##Avx2(d, s, w, h, rowOrder);                                                 \
        break;                                                                            \
      case SimdLevel::kSse2:                                                              \
        name##Sse2(d, s, w, h, rowOrder);                                                 \
        break;                                                                            \
      case SimdLevel::kNone:                                                              \
        name##Reference(d, s, w, h, rowOrder);                                            \
        break;                                                                            \
    }                                                                                     \
  }

QEL_DEFINE_CONVERTER(Yuy2ToRgb24, 3, false)
QEL_DEFINE_CONVERTER(Yuy2ToRgb24Mirrored, 3, true)
QEL_DEFINE_CONVERTER(Yuy2ToRgb32, 4, false)
QEL_DEFINE_CONVERTER(Yuy2ToRgb32Mirrored, 4, true)

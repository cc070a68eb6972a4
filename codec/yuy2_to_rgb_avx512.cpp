// AVX-512 (F and BW) steps of the YUY2 converters: the AVX2 kernel's arithmetic on 64 pixels per
// step. Built with a function-level target so the module still runs without AVX-512; chosen at
// run time.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "yuy2_to_rgb_constants.h"
#include "yuy2_to_rgb_kernels.h"

#define QEL_AVX512 __attribute__((target("avx512f,avx512bw")))

namespace {

// A value the compiler must not look into: it otherwise turns byte shuffles that move whole
// words into pairs of word shuffles.
QEL_AVX512 inline __m512i Opaque(__m512i x) {
  asm("" : "+v"(x));
  return x;
}

// The same 16 bytes in each lane (GCC's broadcast and insert intrinsics warn of an unset
// operand), through memory: it runs once a row.
QEL_AVX512 inline __m512i EachLane(__m128i x) {
  uint8_t lanes[64];
  for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 16 * i), x);
  return _mm512_loadu_si512(lanes);
}

// Qwords of x in the order of idx (the zero-masking form: GCC's plain one warns of an unset
// operand; with every mask bit set they are the same instruction).
QEL_AVX512 inline __m512i PermuteQwords(__m512i idx, __m512i x) {
  return _mm512_maskz_permutexvar_epi64(0xFF, idx, x);
}

struct Constants512 {
  __m512i yScale, lumaBias, lumaWeight, signFlip, chromaWeight, ones, zero;
  __m512i blueRedScale, greenScale, lowWord, highWord, wordReverse, order;
  __m512i packMask, join[3];
};

// kTurned: for pairs whose two words are swapped (Y1 V, then Y0 U), so V comes first.
template <bool kTurned>
QEL_AVX512 inline Constants512 MakeConstants512() {
  Constants512 k;
  k.yScale = _mm512_set1_epi16(kYScale);
  k.lumaBias = _mm512_set1_epi16(16);          // 16 off each Y byte, 0 off each chroma byte
  k.lumaWeight = _mm512_set1_epi16(8);         // 8 x Y byte + 0 x chroma byte
  k.signFlip = _mm512_set1_epi8(static_cast<char>(0x80));
  k.chromaWeight = _mm512_set1_epi16(8 << 8);  // 0 x Y byte + 8 x chroma byte
  k.ones = _mm512_set1_epi16(1);
  k.zero = _mm512_setzero_si512();
  k.blueRedScale = _mm512_set1_epi32(kTurned ? WordPair(kVToRed, kUToBlue)
                                             : WordPair(kUToBlue, kVToRed));
  k.greenScale = _mm512_set1_epi32(kTurned ? WordPair(kVToGreen, kUToGreen)
                                           : WordPair(kUToGreen, kVToGreen));
  k.lowWord = Opaque(EachLane(_mm_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13)));
  k.highWord =
      Opaque(EachLane(_mm_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15)));
  k.wordReverse =
      Opaque(EachLane(_mm_setr_epi8(6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8, 9)));
  // Lane i takes qwords i and i + 4, so that the per-lane packs below leave the pixels in order.
  // Turned: the qwords from the end, for a row read backwards.
  k.order = kTurned ? _mm512_setr_epi64(7, 3, 6, 2, 5, 1, 4, 0)
                    : _mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7);
  // 24-bit: each lane's four pixels to its first 12 bytes, then the 12 live dwords of the four
  // registers joined into three (dword indices of the pair of registers, 16 and up the second).
  const char z = static_cast<char>(0x80);
  k.packMask = EachLane(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z));
  k.join[0] = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20);
  k.join[1] = _mm512_setr_epi32(5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25);
  k.join[2] = _mm512_setr_epi32(10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30);
  return k;
}

// 64 pixels from two registers of 4 pixel pairs per lane; see Convert32 of the AVX2 kernel for
// the arithmetic. out[0] and out[1] are the pixels of s0 (in order, given the qword order above),
// out[2] and out[3] those of s1.
template <bool kTurned>
QEL_AVX512 inline void Convert64(const Constants512& k, __m512i s0, __m512i s1, __m512i out[4]) {
  __m512i b[2], g[2], r[2];
  const __m512i src[2] = {s0, s1};
  for (int i = 0; i < 2; ++i) {
    const __m512i luma = _mm512_mulhi_epi16(
        _mm512_maddubs_epi16(_mm512_subs_epu8(src[i], k.lumaBias), k.lumaWeight), k.yScale);
    const __m512i chroma =
        _mm512_maddubs_epi16(k.chromaWeight, _mm512_xor_si512(src[i], k.signFlip));
    const __m512i blueRed = _mm512_mulhi_epi16(chroma, k.blueRedScale);
    const __m512i green = _mm512_madd_epi16(_mm512_mulhi_epi16(chroma, k.greenScale), k.ones);
    const __m512i blue = _mm512_shuffle_epi8(blueRed, kTurned ? k.highWord : k.lowWord);
    const __m512i red = _mm512_shuffle_epi8(blueRed, kTurned ? k.lowWord : k.highWord);
    b[i] = _mm512_adds_epi16(luma, blue);
    g[i] = _mm512_adds_epi16(luma, _mm512_shuffle_epi8(green, k.lowWord));
    r[i] = _mm512_adds_epi16(luma, red);
  }
  const __m512i b8 = _mm512_packus_epi16(b[0], b[1]);
  const __m512i g8 = _mm512_packus_epi16(g[0], g[1]);
  const __m512i r8 = _mm512_packus_epi16(r[0], r[1]);
  const __m512i bgLo = _mm512_unpacklo_epi8(b8, g8);
  const __m512i bgHi = _mm512_unpackhi_epi8(b8, g8);
  const __m512i rLo = _mm512_unpacklo_epi8(r8, k.zero);
  const __m512i rHi = _mm512_unpackhi_epi8(r8, k.zero);
  out[0] = _mm512_unpacklo_epi16(bgLo, rLo);
  out[1] = _mm512_unpackhi_epi16(bgLo, rLo);
  out[2] = _mm512_unpacklo_epi16(bgHi, rHi);
  out[3] = _mm512_unpackhi_epi16(bgHi, rHi);
}

// The two registers Convert64 takes for destination step i. Mirrored, the step takes the source
// pixels [pixels - 64 (i + 1), pixels - 64 i), turned around: the second half first, each qword's
// four words reversed.
template <bool kMirrored>
QEL_AVX512 inline void LoadStep(const Constants512& k, const uint8_t* s, ptrdiff_t pixels,
                                ptrdiff_t i, ptrdiff_t sourceAhead, __m512i in[2]) {
  const uint8_t* src = kMirrored ? s + (pixels - 64 * (i + 1)) * 2 : s + 128 * i;
  if (sourceAhead != 0) {
    _mm_prefetch(PrefetchAddress(src, sourceAhead), _MM_HINT_NTA);
    _mm_prefetch(PrefetchAddress(src, sourceAhead + 64), _MM_HINT_NTA);
  }
  const __m512i l0 = _mm512_loadu_si512(src);
  const __m512i l1 = _mm512_loadu_si512(src + 64);
  if (kMirrored) {
    in[0] = _mm512_shuffle_epi8(PermuteQwords(k.order, l1), k.wordReverse);
    in[1] = _mm512_shuffle_epi8(PermuteQwords(k.order, l0), k.wordReverse);
  } else {
    in[0] = PermuteQwords(k.order, l0);
    in[1] = PermuteQwords(k.order, l1);
  }
}

template <bool kStream>
QEL_AVX512 inline void Store64(uint8_t* d, __m512i x) {
  if (kStream) {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(d), x);
  } else {
    _mm512_storeu_si512(d, x);
  }
}

// The 64 pixels of o[0..3] (16 each, in order) as 256 bytes of blue, green, red, 0 or 192 of
// blue, green, red.
template <int kBytesPerPixel, bool kStream>
QEL_AVX512 inline void StoreStep(const Constants512& k, uint8_t* d, const __m512i o[4]) {
  if (kBytesPerPixel == 4) {
    for (int j = 0; j < 4; ++j) Store64<kStream>(d + 64 * j, o[j]);
  } else {
    __m512i p[4];
    for (int j = 0; j < 4; ++j) p[j] = _mm512_shuffle_epi8(o[j], k.packMask);
    for (int j = 0; j < 3; ++j) {
      Store64<kStream>(d + 64 * j, _mm512_permutex2var_epi32(p[j], k.join[j], p[j + 1]));
    }
  }
}

// As the AVX2 row, each step loads and arranges the next step's source before converting its
// own, which hides the latency of the cross-lane moves. Destination steps go forwards.
template <int kBytesPerPixel, bool kMirrored, bool kStream>
QEL_AVX512 ptrdiff_t Steps(uint8_t* d, const uint8_t* s, ptrdiff_t pixels, ptrdiff_t sourceAhead) {
  const Constants512 k = MakeConstants512<kMirrored>();
  const ptrdiff_t steps = pixels / 64;
  if (steps == 0) return 0;
  __m512i current[2], next[2], o[4];
  LoadStep<kMirrored>(k, s, pixels, 0, sourceAhead, current);
  for (ptrdiff_t i = 0; i < steps; ++i) {
    // The last step loads itself again rather than reading past the row.
    LoadStep<kMirrored>(k, s, pixels, i + 1 < steps ? i + 1 : i, sourceAhead, next);
    Convert64<kMirrored>(k, current[0], current[1], o);
    StoreStep<kBytesPerPixel, kStream>(k, d + i * 64 * kBytesPerPixel, o);
    current[0] = next[0];
    current[1] = next[1];
  }
  return 64 * steps;
}

template <int kBytesPerPixel>
ptrdiff_t StepsOf(uint8_t* d, const uint8_t* s, ptrdiff_t pixels, bool mirrored, bool streamed,
                  ptrdiff_t sourceAhead) {
  if (mirrored) {
    return streamed ? Steps<kBytesPerPixel, true, true>(d, s, pixels, sourceAhead)
                    : Steps<kBytesPerPixel, true, false>(d, s, pixels, sourceAhead);
  }
  return streamed ? Steps<kBytesPerPixel, false, true>(d, s, pixels, sourceAhead)
                  : Steps<kBytesPerPixel, false, false>(d, s, pixels, sourceAhead);
}

}  // namespace

ptrdiff_t Yuy2ToRgbStepsAvx512(uint8_t* d, const uint8_t* s, ptrdiff_t pixels, int bytesPerPixel,
                               bool mirrored, bool streamed, ptrdiff_t sourceAhead) {
  return bytesPerPixel == 4 ? StepsOf<4>(d, s, pixels, mirrored, streamed, sourceAhead)
                            : StepsOf<3>(d, s, pixels, mirrored, streamed, sourceAhead);
}

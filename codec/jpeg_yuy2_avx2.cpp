#include "jpeg_yuy2_avx2.h"

#include <immintrin.h>

// A function-level target keeps the module loadable on SSE2-only processors.
#define QEL_AVX2 __attribute__((target("avx2")))

namespace {

// One register holds both output lines' pixels in the byte order they are stored: the low lane
// carries Y0 (rows r and r + 1), the high lane Y1, and each lane's chroma quarter is doubled so
// one unpack yields line r and the other line r + 1. That takes five shuffles a line pair where
// the 128-bit form needs seven, and half the stores.
template <bool kStream>
QEL_AVX2 inline void QuarterChroma(const uint8_t* s, int32_t mcus, int32_t line, uint8_t* outA,
                                   uint8_t* outB) {
  const int32_t y = (line < 8 ? 0 : 128) + (line & 7) * 8;
  const int32_t chroma = (line >> 1) * 8;
  for (int32_t m = 0; m < mcus; ++m, s += 6 * 64, outA += 32, outB += 32) {
    const __m256i luma = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + y))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + y + 64)), 1);
    const __m128i uv =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 256 + chroma)),
                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 320 + chroma)));
    const __m256i uvDoubled = _mm256_permute4x64_epi64(_mm256_castsi128_si256(uv), 0x50);
    const __m256i a = _mm256_unpacklo_epi8(luma, uvDoubled);
    const __m256i b = _mm256_unpackhi_epi8(luma, uvDoubled);
    if (kStream) {
      _mm256_stream_si256(reinterpret_cast<__m256i*>(outA), a);
      _mm256_stream_si256(reinterpret_cast<__m256i*>(outB), b);
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(outA), a);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(outB), b);
    }
  }
}

}  // namespace

void Yuy2QuarterChromaReference(const uint8_t* s, int32_t mcus, int32_t line, uint8_t* outA,
                                uint8_t* outB) {
  const int32_t yBlock = line < 8 ? 0 : 128;
  const int32_t row = (line & 7) * 8;
  const int32_t chroma = (line >> 1) * 8;
  for (int32_t m = 0; m < mcus; ++m, s += 6 * 64, outA += 32, outB += 32) {
    for (int32_t x = 0; x < 16; x += 2) {
      const int32_t block = yBlock + (x < 8 ? 0 : 64) + (x & 7);
      const uint8_t u = s[256 + chroma + x / 2];
      const uint8_t v = s[320 + chroma + x / 2];
      uint8_t* a = outA + 2 * x;
      uint8_t* b = outB + 2 * x;
      a[0] = s[block + row], a[1] = u, a[2] = s[block + row + 1], a[3] = v;
      b[0] = s[block + row + 8], b[1] = u, b[2] = s[block + row + 9], b[3] = v;
    }
  }
}

QEL_AVX2 void Yuy2QuarterChromaAvx2(const uint8_t* s, int32_t mcus, int32_t line, uint8_t* outA,
                                    uint8_t* outB) {
  QuarterChroma<false>(s, mcus, line, outA, outB);
}

QEL_AVX2 void Yuy2QuarterChromaStreamAvx2(const uint8_t* s, int32_t mcus, int32_t line,
                                          uint8_t* outA, uint8_t* outB) {
  QuarterChroma<true>(s, mcus, line, outA, outB);
}

// Sample blocks of one MCU row to packed YUY2 (Y0 U Y1 V per pixel pair).
#include <emmintrin.h>

#include "jpeg_rows.h"
#include "jpeg_yuy2_avx2.h"
#include "simd_level.h"

namespace {

inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
// kStream: straight to a 16-byte-aligned frame, past the caches.
template <bool kStream>
inline void Store16(uint8_t* p, __m128i v) {
  if (kStream) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
}

// Eight chroma samples of each kind to four (U, V) byte pairs, horizontal pairs averaged with
// truncation: u0 v0 u1 v1 u2 v2 u3 v3 in the low 8 bytes.
inline __m128i AveragedChroma(const uint8_t* cb, const uint8_t* cr) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i u = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(Load8(cb), zero), ones), 1);
  const __m128i v = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(Load8(cr), zero), ones), 1);
  const __m128i uv = _mm_packus_epi16(_mm_packs_epi32(u, v), zero);  // u0..u3 v0..v3
  return _mm_unpacklo_epi8(uv, _mm_srli_si128(uv, 4));
}

// 4:4:4, MCU 8 x 8: blocks Y, Cb, Cr.
template <bool kStream>
void Type1(const uint8_t* s, int32_t mcus, int32_t l, uint8_t* out) {
  for (int32_t m = 0; m < mcus; ++m, s += 3 * 64, out += 16) {
    const __m128i uv = AveragedChroma(s + 64 + 8 * l, s + 128 + 8 * l);
    Store16<kStream>(out, _mm_unpacklo_epi8(Load8(s + 8 * l), uv));
  }
}

// 4:2:2, MCU 16 x 8: blocks Y0, Y1, Cb, Cr.
template <bool kStream>
void Type2(const uint8_t* s, int32_t mcus, int32_t l, uint8_t* out) {
  for (int32_t m = 0; m < mcus; ++m, s += 4 * 64, out += 32) {
    const __m128i y = _mm_unpacklo_epi64(Load8(s + 8 * l), Load8(s + 64 + 8 * l));
    const __m128i uv = _mm_unpacklo_epi8(Load8(s + 128 + 8 * l), Load8(s + 192 + 8 * l));
    Store16<kStream>(out, _mm_unpacklo_epi8(y, uv));
    Store16<kStream>(out + 16, _mm_unpackhi_epi8(y, uv));
  }
}

// 4:4:0, MCU 8 x 16: blocks Y0 (top), Y1 (bottom), Cb, Cr; lines l and l + 1 share chroma.
template <bool kStream>
void Type3(const uint8_t* s, int32_t mcus, int32_t l, uint8_t* outA, uint8_t* outB) {
  const int32_t yBlock = l < 8 ? 0 : 64;
  const int32_t row = (l & 7) * 8;
  const int32_t chroma = (l >> 1) * 8;
  for (int32_t m = 0; m < mcus; ++m, s += 4 * 64, outA += 16, outB += 16) {
    const __m128i uv = AveragedChroma(s + 128 + chroma, s + 192 + chroma);
    Store16<kStream>(outA, _mm_unpacklo_epi8(Load8(s + yBlock + row), uv));
    Store16<kStream>(outB, _mm_unpacklo_epi8(Load8(s + yBlock + row + 8), uv));
  }
}

// 4:2:0, MCU 16 x 16: blocks Y0, Y1 (top), Y2, Y3 (bottom), Cb, Cr.
template <bool kStream>
void Type4(const uint8_t* s, int32_t mcus, int32_t l, uint8_t* outA, uint8_t* outB) {
  const int32_t yBlock = l < 8 ? 0 : 128;
  const int32_t row = (l & 7) * 8;
  const int32_t chroma = (l >> 1) * 8;
  for (int32_t m = 0; m < mcus; ++m, s += 6 * 64, outA += 32, outB += 32) {
    const uint8_t* y = s + yBlock + row;
    const __m128i ya = _mm_unpacklo_epi64(Load8(y), Load8(y + 64));
    const __m128i yb = _mm_unpacklo_epi64(Load8(y + 8), Load8(y + 72));
    const __m128i uv = _mm_unpacklo_epi8(Load8(s + 256 + chroma), Load8(s + 320 + chroma));
    Store16<kStream>(outA, _mm_unpacklo_epi8(ya, uv));
    Store16<kStream>(outA + 16, _mm_unpackhi_epi8(ya, uv));
    Store16<kStream>(outB, _mm_unpacklo_epi8(yb, uv));
    Store16<kStream>(outB + 16, _mm_unpackhi_epi8(yb, uv));
  }
}

template <bool kStream>
void ConvertLines(const JpegDecoder* d, const uint8_t* s, int32_t line, int32_t mcus, uint8_t* outA,
                  uint8_t* outB) {
  switch (d->samplingType) {
    case 1:
      Type1<kStream>(s, mcus, line, outA);
      break;
    case 2:
      Type2<kStream>(s, mcus, line, outA);
      break;
    case 3:
      Type3<kStream>(s, mcus, line, outA, outB);
      break;
    default: {
      // The 256-bit stream stores need 32-byte alignment; rows are only sure of 16.
      const uintptr_t misaligned =
          (reinterpret_cast<uintptr_t>(outA) | reinterpret_cast<uintptr_t>(outB)) & 31;
      if (CurrentSimdLevel() < SimdLevel::kAvx2 || (kStream && misaligned != 0)) {
        Type4<kStream>(s, mcus, line, outA, outB);
      } else if (kStream) {
        Yuy2QuarterChromaStreamAvx2(s, mcus, line, outA, outB);
      } else {
        Yuy2QuarterChromaAvx2(s, mcus, line, outA, outB);
      }
      break;
    }
  }
}

}  // namespace

void JpegConvertLines(JpegDecoder* d, int32_t line) {
  ConvertLines<false>(d, d->sampleBlocks[0], line, d->frameMcusPerRow, d->lineA, d->lineB);
}

void JpegStreamLines(JpegDecoder* d, int32_t line, int32_t mcus, uint8_t* outA, uint8_t* outB) {
  ConvertLines<true>(d, d->sampleBlocks[0], line, mcus, outA, outB);
}

void JpegStreamMcus(const JpegDecoder* d, int32_t first, int32_t count,
                    const JpegRowOutput& output) {
  const uint8_t* s = d->sampleBlocks[first * d->frameBlocksPerMcu];
  uint8_t* out = output.out + static_cast<size_t>(first) * d->mcuWidth * 2;
  const int32_t step = d->mcuHeight == 16 ? 2 : 1;
  for (int32_t l = 0; l < output.lines; l += step, out += step * output.rowBytes) {
    ConvertLines<true>(d, s, l, count, out, out + output.rowBytes);
  }
}

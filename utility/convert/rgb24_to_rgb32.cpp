// RGB24 to 32-bit row expansion: 16 pixels (48 source bytes, 64 destination bytes) per step, the
// rest of each row one pixel at a time as 32-bit words. The SSE2 kernel spreads the pixels with
// byte shifts; at the AVX2 level one byte shuffle per four pixels does it.
#include "rgb24_to_rgb32.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd_level.h"
#include "stripe_converters.h"

namespace {

constexpr ptrdiff_t kPrefetchAhead = 512;

inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Bytes 0..11 of x hold four pixels of three bytes: spread them to four dwords with a zero top.
inline __m128i Spread4(__m128i x, __m128i mask) {
  const __m128i p01 = _mm_unpacklo_epi32(x, _mm_srli_si128(x, 3));
  const __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(x, 6), _mm_srli_si128(x, 9));
  return _mm_and_si128(_mm_unpacklo_epi64(p01, p23), mask);
}

inline __m128i Reverse4(__m128i x) { return _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 1, 2, 3)); }

inline void PutPixel(uint8_t* d, const uint8_t* p) {
  const uint32_t word = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                        static_cast<uint32_t>(p[2]) << 16;
  std::memcpy(d, &word, 4);
}

// Built with a function-level target so the module still runs on SSE2-only processors; chosen
// only at the AVX2 level.
#define QEL_AVX2 __attribute__((target("avx2")))

template <bool kMirrored>
QEL_AVX2 inline __m128i ShuffleMask() {
  const char z = static_cast<char>(0x80);
  return kMirrored ? _mm_setr_epi8(9, 10, 11, z, 6, 7, 8, z, 3, 4, 5, z, 0, 1, 2, z)
                   : _mm_setr_epi8(0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z);
}

template <bool kMirrored, bool kStream>
QEL_AVX2 void ExpandRowShuffle(const uint8_t* s, uint8_t* d, ptrdiff_t width) {
  const __m128i mask = ShuffleMask<kMirrored>();
  const ptrdiff_t steps = width / 16;
  for (ptrdiff_t i = 0; i < steps; ++i) {
    const uint8_t* src = kMirrored ? s + (width - 16 * (i + 1)) * 3 : s + 48 * i;
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(src) +
                            static_cast<uintptr_t>(kMirrored ? -kPrefetchAhead : kPrefetchAhead);
    _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_NTA);
    const __m128i a = Load(src), b = Load(src + 16), c = Load(src + 32);
    // Groups of four pixels at source bytes 0, 12, 24 and 36.
    __m128i px[4] = {_mm_shuffle_epi8(a, mask), _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), mask),
                     _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), mask),
                     _mm_shuffle_epi8(_mm_srli_si128(c, 4), mask)};
    __m128i* dst = reinterpret_cast<__m128i*>(d + 64 * i);
    for (int j = 0; j < 4; ++j) {
      const __m128i x = kMirrored ? px[3 - j] : px[j];
      if (kStream) {
        _mm_stream_si128(dst + j, x);
      } else {
        _mm_storeu_si128(dst + j, x);
      }
    }
  }
  for (ptrdiff_t x = 16 * steps; x < width; ++x) {
    PutPixel(d + 4 * x, s + 3 * (kMirrored ? width - 1 - x : x));
  }
}

template <bool kMirrored, bool kStream>
void ExpandRow(const uint8_t* s, uint8_t* d, ptrdiff_t width) {
  const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
  const ptrdiff_t steps = width / 16;
  for (ptrdiff_t i = 0; i < steps; ++i) {
    // Mirrored: destination step i takes source pixels [width - 16 (i + 1), width - 16 i).
    const uint8_t* src = kMirrored ? s + (width - 16 * (i + 1)) * 3 : s + 48 * i;
    // A prefetch never faults, so it may point past either end of the row.
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(src) +
                            static_cast<uintptr_t>(kMirrored ? -kPrefetchAhead : kPrefetchAhead);
    _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_NTA);
    // Four loads at 0, 12, 24 and (32 >> 4 bytes): each group's 12 bytes, none past byte 47.
    __m128i px[4] = {Spread4(Load(src), mask), Spread4(Load(src + 12), mask),
                     Spread4(Load(src + 24), mask),
                     Spread4(_mm_srli_si128(Load(src + 32), 4), mask)};
    if (kMirrored) {
      const __m128i a = Reverse4(px[3]), b = Reverse4(px[2]), c = Reverse4(px[1]),
                    e = Reverse4(px[0]);
      px[0] = a;
      px[1] = b;
      px[2] = c;
      px[3] = e;
    }
    __m128i* dst = reinterpret_cast<__m128i*>(d + 64 * i);
    for (int j = 0; j < 4; ++j) {
      if (kStream) {
        _mm_stream_si128(dst + j, px[j]);
      } else {
        _mm_storeu_si128(dst + j, px[j]);
      }
    }
  }
  for (ptrdiff_t x = 16 * steps; x < width; ++x) {
    PutPixel(d + 4 * x, s + 3 * (kMirrored ? width - 1 - x : x));
  }
}

template <bool kMirrored, bool kShuffle>
void Expand(const uint8_t* source, uint8_t* destination, int32_t width, int32_t rows,
            int32_t rowOrder) {
  if (width < 1 || rows < 1) return;
  const ptrdiff_t stride = static_cast<ptrdiff_t>(Rgb24RowStride(width));
  const ptrdiff_t dstStride = static_cast<ptrdiff_t>(width) * 4;
  bool streamed = false;
  for (ptrdiff_t row = 0; row < rows; ++row) {
    const ptrdiff_t srcRow = rowOrder != 0 ? rows - 1 - row : row;
    const uint8_t* s = source + srcRow * stride;
    uint8_t* d = destination + row * dstStride;
    const bool aligned = (reinterpret_cast<uintptr_t>(d) & 15) == 0;
    if (kShuffle) {
      aligned ? ExpandRowShuffle<kMirrored, true>(s, d, width)
              : ExpandRowShuffle<kMirrored, false>(s, d, width);
    } else {
      aligned ? ExpandRow<kMirrored, true>(s, d, width) : ExpandRow<kMirrored, false>(s, d, width);
    }
    streamed = streamed || aligned;
  }
  // Non-temporal stores are weakly ordered: make them visible before returning.
  if (streamed) _mm_sfence();
}

}  // namespace

void Rgb24ToRgb32(const uint8_t* source, uint8_t* destination, int32_t width, int32_t rows,
                  int32_t rowOrder) {
  switch (CurrentSimdLevel()) {
    case SimdLevel::kAvx512:
    case SimdLevel::kAvx2: Expand<false, true>(source, destination, width, rows, rowOrder); break;
    case SimdLevel::kSse2: Expand<false, false>(source, destination, width, rows, rowOrder); break;
    case SimdLevel::kNone: Rgb24ToRgb32Reference(source, destination, width, rows, rowOrder); break;
  }
}

void Rgb24ToRgb32Mirrored(const uint8_t* source, uint8_t* destination, int32_t width,
                          int32_t rows, int32_t rowOrder) {
  switch (CurrentSimdLevel()) {
    case SimdLevel::kAvx512:
    case SimdLevel::kAvx2: Expand<true, true>(source, destination, width, rows, rowOrder); break;
    case SimdLevel::kSse2: Expand<true, false>(source, destination, width, rows, rowOrder); break;
    case SimdLevel::kNone:
      Rgb24ToRgb32MirroredReference(source, destination, width, rows, rowOrder);
      break;
  }
}

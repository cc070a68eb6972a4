// The individual SIMD variants behind the YUY2 converters, for tests and benchmarks. The plain
// entry points pick the variant of the SIMD level setting (simd_level.h): the reference, SSE2,
// AVX2 or AVX-512. The AVX2 variants must only be called when
// PixelKernelsUseAvx2() is true, which is when the processor and the system support them.
#pragma once

#include <cstddef>
#include <cstdint>

bool PixelKernelsUseAvx2();

void Yuy2ToRgb24Sse2(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t rowOrder);
void Yuy2ToRgb24MirroredSse2(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t rowOrder);
void Yuy2ToRgb32Sse2(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t rowOrder);
void Yuy2ToRgb32MirroredSse2(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t rowOrder);

void Yuy2ToRgb24Avx2(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t rowOrder);
void Yuy2ToRgb24MirroredAvx2(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t rowOrder);
void Yuy2ToRgb32Avx2(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t rowOrder);
void Yuy2ToRgb32MirroredAvx2(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, int32_t rowOrder);

// The whole 64-pixel steps of one row (pixels even) of 4 (blue, green, red, 0) or 3 bytes a pixel,
// plain or mirrored, with ordinary or non-temporal stores (these need a 64-byte-aligned row);
// returns the number of destination pixels written, from the row's start. Mirrored, they come
// from the end of the source row. A `sourceAhead` other than 0 prefetches that many bytes on from
// each step's source. Only at SimdLevel::kAvx512.
ptrdiff_t Yuy2ToRgbStepsAvx512(uint8_t* d, const uint8_t* s, ptrdiff_t pixels, int bytesPerPixel,
                               bool mirrored, bool streamed, ptrdiff_t sourceAhead);

// The individual SIMD variants behind the YUY2 converters, for tests and benchmarks. The plain
// entry points pick the variant of the SIMD level setting (simd_level.h): the reference, SSE2 or
// AVX2. The AVX2 variants must only be called when PixelKernelsUseAvx2() is true, which is when
// the processor and the system support them.
#pragma once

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

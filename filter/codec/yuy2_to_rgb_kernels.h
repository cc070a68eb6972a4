// The individual SIMD variants behind the YUY2 converters, for tests and benchmarks. The plain
// entry points pick the AVX2 variant when the processor and the system support it, else SSE2.
// The AVX2 variants must only be called when PixelKernelsUseAvx2() is true.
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

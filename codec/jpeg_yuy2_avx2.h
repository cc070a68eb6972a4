// 4:2:0 sample blocks (MCU 16 x 16: Y0, Y1 top, Y2, Y3 bottom, Cb, Cr) to a pair of YUY2 lines.
// Both lines take the MCU's chroma line line / 2 as it is.
#pragma once

#include <cstdint>

// Lines `line` (even) and line + 1 of `mcus` MCUs from s into outA and outB, 32 bytes an MCU.
void Yuy2QuarterChromaReference(const uint8_t* s, int32_t mcus, int32_t line, uint8_t* outA,
                                uint8_t* outB);

// The same with AVX2, bit for bit; run only where SupportedSimdLevel() is kAvx2 or above.
void Yuy2QuarterChromaAvx2(const uint8_t* s, int32_t mcus, int32_t line, uint8_t* outA,
                           uint8_t* outB);

// The same with non-temporal stores: outA and outB 32-byte aligned.
void Yuy2QuarterChromaStreamAvx2(const uint8_t* s, int32_t mcus, int32_t line, uint8_t* outA,
                                 uint8_t* outB);

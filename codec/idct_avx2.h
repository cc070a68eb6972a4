// The inverse DCT of idct_sse2.h on two blocks at once, one in each 128-bit half of the AVX2
// registers. Run only where SupportedSimdLevel() is kAvx2 or above.
#pragma once

#include <cstdint>

// a, b: 64 int16 each in natural order, 16-byte aligned, left as they are. outA, outB: 64 bytes
// each, bit for bit InverseDctReference of a and of b.
void InverseDctPairAvx2(const int16_t* a, const int16_t* b, uint8_t* outA, uint8_t* outB);

// The same for blocks whose rows 4 to 7 are all zero, both of them: bit for bit
// InverseDctReference.
void InverseDctPairTopAvx2(const int16_t* a, const int16_t* b, uint8_t* outA, uint8_t* outB);

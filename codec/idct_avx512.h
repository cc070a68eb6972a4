// The inverse DCT of idct_sse2.h on four blocks at once, one in each 128-bit lane of the AVX-512
// registers. Run only where SupportedSimdLevel() is kAvx512.
#pragma once

#include <cstdint>

// blocks: four blocks of 64 int16 one after the other in natural order, 64-byte aligned, all zero
// afterwards. out[i]: 64 bytes each, bit for bit InverseDctReference of block i.
void InverseDctQuadAvx512(int16_t* blocks, uint8_t* const* out);

// The same for blocks whose rows 4 to 7 are all zero, all four of them: only rows 0 to 3 are
// cleared, the others being zero already.
void InverseDctQuadTopAvx512(int16_t* blocks, uint8_t* const* out);

// 8 x 8 integer inverse DCT: 16-bit row pass with 32-bit products, then a 16-bit saturating
// column pass; output bytes row by row.
#pragma once

#include <cstdint>

// coefficients: 64 int16 in natural order, 16-byte aligned, overwritten. output: 64 bytes.
void InverseDctSse2(int16_t* coefficients, uint8_t* output);

// The same transform in plain C++, bit for bit.
void InverseDctReference(int16_t* coefficients, uint8_t* output);

// The transform's result for a block whose only non-zero coefficient is the first.
void InverseDctDcOnly(int16_t dc, uint8_t* output);

// SIMD form of InverseDctDcOnly, bit for bit.
void InverseDctDcOnlySse2(int16_t dc, uint8_t* output);

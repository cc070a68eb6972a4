// RGB24 (blue, green, red) rows to 32-bit pixels (blue, green, red, 0), for one stripe.
//
// - Source rows hold width x 3 bytes on a stride padded to a multiple of 4 bytes (Rgb24RowStride);
//   destination rows hold width x 4 bytes without gaps. Whole groups of 16 pixels run in SIMD, the
//   rest of each row one pixel at a time; nothing past either row is read or written.
// - Rgb24ToRgb32: pixels in source order. Row order 0: source rows from the first to the last;
//   not 0: from the last to the first.
// - Rgb24ToRgb32Mirrored: each row from its end to its start (a horizontal mirror). Row order 0:
//   rows from the first to the last; not 0: the whole stripe backwards.
// - The destination is always written from its start. Where a destination row is 16-byte
//   aligned the stores are non-temporal; a store fence ends the call.
// The public entries choose the kernel by the SIMD level setting; the references are the plain
// C++ the kernels must match byte for byte.
#pragma once

#include <cstdint>

// One unit of work for the pool: a stripe of `rows` rows.
struct StripeTask {
  const uint8_t* source;
  uint8_t* destination;
  int32_t width;
  int32_t rows;
  int32_t rowOrder;
};

void Rgb24ToRgb32(const uint8_t* source, uint8_t* destination, int32_t width, int32_t rows,
                  int32_t rowOrder);
void Rgb24ToRgb32Mirrored(const uint8_t* source, uint8_t* destination, int32_t width,
                          int32_t rows, int32_t rowOrder);

void Rgb24ToRgb32Reference(const uint8_t* source, uint8_t* destination, int32_t width,
                           int32_t rows, int32_t rowOrder);
void Rgb24ToRgb32MirroredReference(const uint8_t* source, uint8_t* destination, int32_t width,
                                   int32_t rows, int32_t rowOrder);

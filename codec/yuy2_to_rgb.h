// Packed YUY2 (Y0 U Y1 V per pixel pair) to 24-bit (blue, green, red) and 32-bit (blue, green,
// red, 0) RGB, BT.601 limited range, on 16-bit fixed-point lanes.
//
// All converters take (destination, source, width, height, row-order flag):
// - A source row holds (width rounded down to even) x 2 bytes; a destination row holds that many
//   pixels of 3 or 4 bytes; rows follow each other without padding. An odd width is rounded down
//   to even for both, so the last pixel, which has no chroma of its own, is never written.
// - Row-order flag not 0: source rows from the first to the last; 0: from the last to the first
//   (turning a top-down picture into a bottom-up bitmap). The destination is always written from
//   its start.
// - Any width and height: whole 16-pixel steps run in SIMD, the rest of each row in scalar code,
//   and nothing outside the two buffers is read or written. Buffers need no particular alignment.
// - A frame of kYuy2StreamedBytes or more is written with non-temporal stores (ending with a
//   store fence) wherever a row has the alignment they need: 16 bytes for 24-bit rows, the
//   kernel's widest store (up to 64) for 32-bit ones. Smaller frames use ordinary stores, since
//   their output is read soon and stays in the cache (Yuy2ToRgb32Rows streams only when asked to).
// - The plain entries run the kernel of the SIMD level setting (simd_level.h); at "none" they
//   are the references below.
#pragma once

#include <cstddef>
#include <cstdint>

// A frame or a set of rows whose destination holds at least this many bytes, written by one
// thread, spends its time reading each destination line for ownership before it writes it;
// non-temporal stores skip that. Smaller ones stay in the cache for whoever reads them next.
constexpr int64_t kYuy2StreamedBytes = int64_t{12} << 20;

void Yuy2ToRgb24(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
                 int32_t rowOrder);
void Yuy2ToRgb24Mirrored(uint8_t* destination, const uint8_t* source, int32_t width,
                         int32_t height, int32_t rowOrder);
void Yuy2ToRgb32(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
                 int32_t rowOrder);
void Yuy2ToRgb32Mirrored(uint8_t* destination, const uint8_t* source, int32_t width,
                         int32_t height, int32_t rowOrder);

// 32-bit rows of a frame: source rows `sourceStride` bytes apart, destination rows
// `destinationStride` bytes apart, either negative for rows that go up the buffer (turning a
// top-down source into a bottom-up bitmap in one pass); each destination row gets (width rounded
// down to even) pixels from as many source pixels. `mirrored` turns each row. `streamed` writes
// rows aligned to the kernel's widest store with non-temporal stores (ending with a store fence),
// for frames too large to stay in the cache until they are read. Follows the SIMD level setting;
// at "none" it is the references below, row by row.
void Yuy2ToRgb32Rows(uint8_t* destination, ptrdiff_t destinationStride, const uint8_t* source,
                     ptrdiff_t sourceStride, int32_t width, int32_t rows, bool mirrored,
                     bool streamed);

// The same conversions in plain C++, pixel pair by pixel pair. The SIMD kernels must match them
// bit for bit.
void Yuy2ToRgb24Reference(uint8_t* destination, const uint8_t* source, int32_t width,
                          int32_t height, int32_t rowOrder);
void Yuy2ToRgb24MirroredReference(uint8_t* destination, const uint8_t* source, int32_t width,
                                  int32_t height, int32_t rowOrder);
void Yuy2ToRgb32Reference(uint8_t* destination, const uint8_t* source, int32_t width,
                          int32_t height, int32_t rowOrder);
void Yuy2ToRgb32MirroredReference(uint8_t* destination, const uint8_t* source, int32_t width,
                                  int32_t height, int32_t rowOrder);

// One pixel pair: blue, green and red of both pixels from Y0, U, Y1, V.
struct Rgb24Pair {
  uint8_t b0, g0, r0, b1, g1, r1;
};
Rgb24Pair Yuy2PairToRgb(uint8_t y0, uint8_t u, uint8_t y1, uint8_t v);

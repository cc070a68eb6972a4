// Whole-frame converters of the preview renderer into its 32-bit bottom-up display bitmap (blue,
// green, red, 0 per pixel; width x 4 bytes a row, rows without gaps). The frame is cut into
// horizontal stripes, one per pool slot, that run at the same time on the pool; a null pool (or
// one without workers) converts the frame on the calling thread.
//
// Sources:
// - YUY2: top-down, (width rounded down to even) x 2 bytes a row. An odd width's last pixel has
//   no chroma of its own and is written black.
// - RGB24: bottom-up DIB rows of blue, green, red, each row padded to a multiple of 4 bytes.
// Orientation: the plain members show the picture upright; the MirrorFlip members turn it by 180
// degrees (mirrored and upside down).
// Sizes: nothing is done for a width or height below 1 or for a frame too large to address.
// Every display row is written exactly once and nothing outside either buffer is touched; the
// kernels follow the SIMD level setting (simd_level.h).
#pragma once

#include <cstdint>

class WorkerPool;

void Yuy2ToRgb32Stripes(WorkerPool* pool, const uint8_t* source, uint8_t* destination,
                        int32_t width, int32_t height);
void Yuy2ToRgb32MirrorFlipStripes(WorkerPool* pool, const uint8_t* source, uint8_t* destination,
                                  int32_t width, int32_t height);
void Rgb24ToRgb32Stripes(WorkerPool* pool, const uint8_t* source, uint8_t* destination,
                         int32_t width, int32_t height);
void Rgb24ToRgb32MirrorFlipStripes(WorkerPool* pool, const uint8_t* source, uint8_t* destination,
                                   int32_t width, int32_t height);

// Bytes of one RGB24 source row: width x 3 rounded up to a multiple of 4.
int64_t Rgb24RowStride(int32_t width);

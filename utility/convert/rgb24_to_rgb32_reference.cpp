// Plain C++ RGB24 to 32-bit row expansion, one pixel at a time.
#include <cstddef>
#include <cstdint>

#include "rgb24_to_rgb32.h"
#include "stripe_converters.h"

namespace {

// Destination rows are always filled from the first one. A non-zero rowOrder reads source rows
// from the last one up, and kMirrored reads each row from its last pixel back.
template <bool kMirrored>
void Expand(const uint8_t* source, uint8_t* destination, int32_t width, int32_t rows,
            int32_t rowOrder) {
  if (width < 1 || rows < 1) return;
  // For example, width 5 gives (15 + 3) / 4 * 4 = 16 source bytes per row, one of them padding,
  // against 20 destination bytes.
  const ptrdiff_t stride = static_cast<ptrdiff_t>(Rgb24RowStride(width));
  for (ptrdiff_t row = 0; row < rows; ++row) {
    const ptrdiff_t srcRow = rowOrder != 0 ? rows - 1 - row : row;
    const uint8_t* s = source + srcRow * stride;
    uint8_t* d = destination + row * static_cast<ptrdiff_t>(width) * 4;
    for (ptrdiff_t x = 0; x < width; ++x) {
      // Mirrored with width 5: x = 0 reads pixel 4 at source byte 12.
      const uint8_t* p = s + 3 * (kMirrored ? width - 1 - x : x);
      d[4 * x] = p[0];
      d[4 * x + 1] = p[1];
      d[4 * x + 2] = p[2];
      // The fourth byte is always 0, as in the SIMD kernels, which must match this output byte for
      // byte.
      d[4 * x + 3] = 0;
    }
  }
}

}  // namespace

void Rgb24ToRgb32Reference(const uint8_t* source, uint8_t* destination, int32_t width,
                           int32_t rows, int32_t rowOrder) {
  Expand<false>(source, destination, width, rows, rowOrder);
}

void Rgb24ToRgb32MirroredReference(const uint8_t* source, uint8_t* destination, int32_t width,
                                   int32_t rows, int32_t rowOrder) {
  Expand<true>(source, destination, width, rows, rowOrder);
}

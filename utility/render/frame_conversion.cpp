/*
 * Computes the byte counts the renderer checks a source frame against before converting it, and
 * sends each frame to a mirror-flip or a plain RGB32 converter, both run with LibraryWorkerPool().
 */
#include "frame_conversion.h"

#include "library_worker_pool.h"
#include "stripe_converters.h"

namespace qel::utility {

// The odd last column is dropped, since YUY2 packs two pixels into four bytes: 641 x 480 gives 640
// x 2 x 480 = 614,400 bytes.
size_t Yuy2FrameBytes(int32_t width, int32_t height) {
  return static_cast<size_t>(width & ~1) * 2 * static_cast<size_t>(height);
}

size_t Rgb24FrameBytes(int32_t width, int32_t height) {
  return static_cast<size_t>(Rgb24RowStride(width)) * static_cast<size_t>(height);
}

void ConvertYuy2ToDisplay(const uint8_t* source, uint8_t* display, int32_t width, int32_t height,
                          bool mirrorFlip) {
  if (mirrorFlip) {
    Yuy2ToRgb32MirrorFlipStripes(LibraryWorkerPool(), source, display, width, height);
  } else {
    Yuy2ToRgb32Stripes(LibraryWorkerPool(), source, display, width, height);
  }
}

void ConvertRgb24ToDisplay(const uint8_t* source, uint8_t* display, int32_t width,
                           int32_t height, bool mirrorFlip) {
  if (mirrorFlip) {
    Rgb24ToRgb32MirrorFlipStripes(LibraryWorkerPool(), source, display, width, height);
  } else {
    Rgb24ToRgb32Stripes(LibraryWorkerPool(), source, display, width, height);
  }
}

}  // namespace qel::utility

#include "frame_conversion.h"

#include "yuy2_to_rgb.h"

namespace qel::utility {

size_t Yuy2FrameBytes(int32_t width, int32_t height) {
  return static_cast<size_t>(width & ~1) * 2 * static_cast<size_t>(height);
}

size_t Rgb24FrameBytes(int32_t width, int32_t height) {
  return ((static_cast<size_t>(width) * 3 + 3) & ~size_t{3}) * static_cast<size_t>(height);
}

void ConvertYuy2ToDisplay(const uint8_t* source, uint8_t* display, int32_t width, int32_t height,
                          bool mirrorFlip) {
  if ((width & 1) != 0) {
    // The converters write rows of the even width; an odd width keeps its display stride here.
    const size_t in = static_cast<size_t>(width & ~1) * 2, out = static_cast<size_t>(width) * 4;
    for (int32_t row = 0; row < height; ++row) {
      const int32_t from = mirrorFlip ? row : height - 1 - row;
      if (mirrorFlip) {
        Yuy2ToRgb32Mirrored(display + out * row, source + in * from, width, 1, 1);
      } else {
        Yuy2ToRgb32(display + out * row, source + in * from, width, 1, 1);
      }
    }
    return;
  }
  if (mirrorFlip) {
    Yuy2ToRgb32Mirrored(display, source, width, height, 1);
  } else {
    Yuy2ToRgb32(display, source, width, height, 0);
  }
}

void ConvertRgb24ToDisplay(const uint8_t* source, uint8_t* display, int32_t width,
                           int32_t height, bool mirrorFlip) {
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* in = source + stride * static_cast<size_t>(mirrorFlip ? height - 1 - row : row);
    uint8_t* out = display + static_cast<size_t>(row) * width * 4;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = in + 3 * static_cast<size_t>(mirrorFlip ? width - 1 - x : x);
      out[4 * x] = p[0];
      out[4 * x + 1] = p[1];
      out[4 * x + 2] = p[2];
      out[4 * x + 3] = 0;
    }
  }
}

}  // namespace qel::utility

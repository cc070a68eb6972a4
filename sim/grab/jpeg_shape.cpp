/*
 * Tells whether a buffer is a complete baseline JPEG of the given size. It needs the start and end
 * markers, then walks the marker segments up to the first frame header and reads its dimensions.
 */
#include "jpeg_shape.h"

namespace qel::sim {

bool IsBaselineJpegOfSize(const uint8_t *d, long length, int width,
                          int height) {
  if (!d || length < 4 || d[0] != 0xFF || d[1] != 0xD8)
    return false;
  if (d[length - 2] != 0xFF || d[length - 1] != 0xD9)
    return false;
  long p = 2;
  while (p + 4 <= length) {
    if (d[p] != 0xFF)
      return false;
    uint8_t marker = d[p + 1];
    // The big-endian length counts its own two bytes but not the marker, hence p += 2 + segment.
    long segment = (d[p + 2] << 8) | d[p + 3];
    if (marker == 0xDA)
      return false; // scan data before any frame header
    bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                       marker != 0xC8 && marker != 0xCC;
    if (frameHeader) {
      if (marker != 0xC0 || p + 9 > length)
        return false;
      // Height comes before width in the frame header.
      int h = (d[p + 5] << 8) | d[p + 6], w = (d[p + 7] << 8) | d[p + 8];
      return w == width && h == height;
    }
    p += 2 + segment;
  }
  return false;
}

} // namespace qel::sim

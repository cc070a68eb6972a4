// Prepares a decoder that a pin embeds for its MJPEG header checks.
#pragma once

#include <cstring>

#include "jpeg_decoder.h"

namespace tandro {

inline void PrepareDecoder(JpegDecoder* d) {
  std::memset(d, 0, sizeof(*d));
  d->quality = 0;
  d->outputFormat = kJpegOutputYuy2;
  JpegDecoderInit(d);
}

}  // namespace tandro

// Stream parsing steps of the decoder, shared by the header check and the frame decode.
#pragma once

#include "jpeg_decoder.h"

// Keeps the first failure of a frame.
inline void JpegSetError(JpegDecoder* d, int32_t code) {
  if (d->error == 0) d->error = code;
}

// Per-frame reset: restart interval, error, decoding-started and progressive flags cleared; the
// reader bounded to [frame, frame + length).
void JpegResetForFrame(JpegDecoder* d, const uint8_t* frame, size_t length);

// Finds SOI, runs the marker loop up to the first frame marker and parses the frame header.
void JpegReadFrameHeader(JpegDecoder* d);

// The next marker code the caller must handle (SOFn, SOI, EOI or SOS), or 0 when the error is set.
int32_t JpegNextMarker(JpegDecoder* d);

// 1 when a scan header was read and the entropy reader stands at its first byte, else 0.
int32_t JpegStartScan(JpegDecoder* d);

/*
 * Parses a frame's headers up to its frame header and accepts the frame (0) only when parsing left
 * no error code and the size equals the expected width and height; otherwise 1.
 */
#include "jpeg_decoder.h"
#include "jpeg_parse.h"

int32_t JpegCheckHeader(const uint8_t* frame, size_t length, JpegDecoder* decoder,
                        const int32_t* width, const int32_t* height) {
  JpegResetForFrame(decoder, frame, length);
  JpegReadFrameHeader(decoder);
  if (decoder->error != 0 || decoder->width != *width || decoder->height != *height) return 1;
  return 0;
}

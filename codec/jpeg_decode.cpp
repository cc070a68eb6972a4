#include <emmintrin.h>

#include <cstring>

#include "jpeg_decoder.h"
#include "jpeg_parse.h"
#include "jpeg_rows.h"

namespace {

// Copies one line with non-temporal stores where the destination is 16-byte aligned; the head and
// tail take ordinary stores so any alignment and length work.
void StreamLine(uint8_t* dst, const uint8_t* src, size_t n) {
  const size_t head = (16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15;
  if (n < head + 16) {
    std::memcpy(dst, src, n);
    return;
  }
  std::memcpy(dst, src, head);
  dst += head;
  src += head;
  n -= head;
  for (; n >= 64; n -= 64, dst += 64, src += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), e);
  }
  for (; n >= 16; n -= 16, dst += 16, src += 16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
  }
  std::memcpy(dst, src, n);
}

}  // namespace

int32_t JpegBeginDecoding(JpegDecoder* d) {
  if (d->decodingStarted) return 0;
  if (d->error) return -1;
  d->error = 0;
  if (d->frameComponentCount != 3) {
    JpegSetError(d, kJpegErrorDecodeComponents);
    return -1;
  }
  const int32_t h = d->componentH[0], v = d->componentV[0];
  if (h == 1 && v == 1) {
    d->samplingType = 1, d->mcuWidth = 8, d->mcuHeight = 8, d->frameBlocksPerMcu = 3;
  } else if (h == 2 && v == 1) {
    d->samplingType = 2, d->mcuWidth = 16, d->mcuHeight = 8, d->frameBlocksPerMcu = 4;
  } else if (h == 1 && v == 2) {
    d->samplingType = 3, d->mcuWidth = 8, d->mcuHeight = 16, d->frameBlocksPerMcu = 4;
  } else if (h == 2 && v == 2) {
    d->samplingType = 4, d->mcuWidth = 16, d->mcuHeight = 16, d->frameBlocksPerMcu = 6;
  } else {
    JpegSetError(d, kJpegErrorSampling);
    return -1;
  }
  // Chroma at anything but 1 x 1 would give the MCU more blocks than the layout above plans for.
  for (int c = 1; c < 3; ++c) {
    if (d->componentH[c] != 1 || d->componentV[c] != 1) {
      JpegSetError(d, kJpegErrorSampling);
      return -1;
    }
  }
  d->bytesPerPixel = 2;
  d->bytesPerLine = d->width * 2;
  d->frameMcusPerRow = (d->width + d->mcuWidth - 1) / d->mcuWidth;
  d->blocksPerMcuRow = d->frameMcusPerRow * d->frameBlocksPerMcu;
  if (d->blocksPerMcuRow > kJpegMaxRowBlocks) {
    JpegSetError(d, kJpegErrorRowBlocks);
    return -1;
  }
  d->linesLeft = d->height;
  d->rowLinesLeft = 0;
  if (!JpegStartScan(d)) {
    JpegSetError(d, kJpegErrorMarker);
    return -1;
  }
  d->decodingStarted = 1;
  return 0;
}

int32_t JpegDecodeRow(JpegDecoder* d, const uint8_t** line, int32_t* bytes) {
  if (d->error || !d->decodingStarted) return -1;
  if (d->linesLeft <= 0) return 1;
  if (d->rowLinesLeft == 0) {
    if (!JpegDecodeMcuRow(d)) return kJpegErrorAcRun;
    d->rowLinesLeft = d->mcuHeight;
  }
  const int32_t l = d->mcuHeight - d->rowLinesLeft;
  if (d->mcuHeight == 16 && (l & 1)) {
    *line = d->lineB;
  } else {
    JpegConvertLines(d, l);
    *line = d->lineA;
  }
  --d->linesLeft;
  --d->rowLinesLeft;
  *bytes = d->width * 2;
  return 0;
}

namespace {

// Whole frames to a destination whose rows all start 16-byte aligned: the lines go from the
// sample blocks straight to the frame, without the line buffer's copy.
void StreamFrame(JpegDecoder* d, uint8_t* out) {
  const size_t rowBytes = static_cast<size_t>(d->width) * 2;
  const size_t mcuBytes = static_cast<size_t>(d->mcuWidth) * 2;
  const int32_t fullMcus = static_cast<int32_t>(rowBytes / mcuBytes);
  const size_t tail = rowBytes - static_cast<size_t>(fullMcus) * mcuBytes;
  const int32_t step = d->mcuHeight == 16 ? 2 : 1;
  // An MCU row of samples beyond 32 KB is out of the level-1 cache by the time the row is done, so
  // its MCUs are streamed out as the decode finishes them; smaller rows are faster in one pass.
  const bool duringDecode = static_cast<size_t>(d->blocksPerMcuRow) * 64 > 32 * 1024;
  while (d->linesLeft > 0) {
    const int32_t lines = d->linesLeft < d->mcuHeight ? d->linesLeft : d->mcuHeight;
    // The frame's odd last line and the tail past the last full MCU take the line buffer.
    const JpegRowOutput output{out, rowBytes, fullMcus, step == 2 ? lines & ~1 : lines};
    if (!JpegDecodeMcuRow(d, duringDecode ? &output : nullptr)) return;
    for (int32_t l = 0; l < lines; l += step) {
      uint8_t* a = out + static_cast<size_t>(l) * rowBytes;
      uint8_t* b = a + rowBytes;  // the second line of the 16-line layouts
      if (step == 2 && l + 1 == lines) {
        // The frame's last line has no second line to stream to.
        JpegConvertLines(d, l);
        StreamLine(a, d->lineA, rowBytes);
        continue;
      }
      if (!duringDecode) JpegStreamLines(d, l, fullMcus, a, b);
      if (tail != 0) {
        JpegConvertLines(d, l);
        StreamLine(a + rowBytes - tail, d->lineA + rowBytes - tail, tail);
        if (step == 2) StreamLine(b + rowBytes - tail, d->lineB + rowBytes - tail, tail);
      }
    }
    out += static_cast<size_t>(lines) * rowBytes;
    d->linesLeft -= lines;
  }
}

}  // namespace

int32_t JpegDecodeFrame(const uint8_t* frame, size_t length, JpegDecoder* d, uint8_t* destination,
                        const int32_t* width, const int32_t* height) {
  JpegResetForFrame(d, frame, length);
  JpegReadFrameHeader(d);
  if (d->error) return 1;
  if (d->width != *width || d->height != *height) return 1;
  if (JpegBeginDecoding(d) != 0) return 1;
  if ((reinterpret_cast<uintptr_t>(destination) & 15) == 0 && (d->width & 7) == 0) {
    StreamFrame(d, destination);
  } else {
    const uint8_t* line = nullptr;
    int32_t bytes = 0;
    uint8_t* out = destination;
    while (JpegDecodeRow(d, &line, &bytes) == 0) {
      StreamLine(out, line, static_cast<size_t>(bytes));
      out += bytes;
    }
  }
  _mm_sfence();
  return d->error ? 1 : 0;
}

/*
 * Reads the marker structure of a baseline JPEG frame from a bounded byte range. JpegResetForFrame
 * sets the bounds, JpegReadFrameHeader finds SOI and parses the frame header, and each
 * JpegStartScan reads a scan header and derives the MCU layout the entropy decoder needs.
 * JpegNextMarker runs between these steps, storing DQT and DRI segments and skipping others. Every
 * read stops at inputEnd and every failure goes through JpegSetError, which keeps the first code,
 * so callers test d->error once after a group of reads.
 */
#include "jpeg_parse.h"

namespace {

// Header reads; each read past the data end sets kJpegErrorDataEnd and yields -1.
int32_t ReadByte(JpegDecoder* d) {
  if (d->input >= d->inputEnd) {
    JpegSetError(d, kJpegErrorDataEnd);
    return -1;
  }
  return *d->input++;
}

int32_t Read16(JpegDecoder* d) {
  const int32_t hi = ReadByte(d);
  if (hi < 0) return -1;
  const int32_t lo = ReadByte(d);
  if (lo < 0) return -1;
  // Big-endian, as in every JPEG segment field: bytes 0x00 0x11 give 17.
  return (hi << 8) | lo;
}

size_t Remaining(const JpegDecoder* d) { return static_cast<size_t>(d->inputEnd - d->input); }

bool SkipBytes(JpegDecoder* d, size_t n) {
  if (Remaining(d) < n) {
    JpegSetError(d, kJpegErrorDataEnd);
    // The reader is parked at the end so every later read fails as well, instead of resuming
    // inside the segment.
    d->input = d->inputEnd;
    return false;
  }
  d->input += n;
  return true;
}

void FindSoi(JpegDecoder* d) {
  if (Remaining(d) < 2) {
    JpegSetError(d, kJpegErrorNoSoi);
    return;
  }
  const int32_t b0 = ReadByte(d);
  int32_t previous = ReadByte(d);
  if (b0 == 0xFF && previous == 0xD8) return;
  // A frame may carry a few bytes before its SOI: search the first 513.
  for (int32_t i = 0; i < 511 && d->input < d->inputEnd; ++i) {
    const int32_t b = *d->input++;
    if (previous == 0xFF && b == 0xD8) {
      // The next marker's 0xFF is left for the marker loop.
      if (d->input >= d->inputEnd) {
        JpegSetError(d, kJpegErrorDataEnd);
      } else if (*d->input != 0xFF) {
        // A marker must follow SOI at once; any other byte there counts as no SOI found.
        JpegSetError(d, kJpegErrorNoSoi);
      }
      return;
    }
    previous = b;
  }
  JpegSetError(d, kJpegErrorNoSoi);
}

// Checks the whole segment before it stores anything, so a bad segment keeps the tables in use.
void ParseDqt(JpegDecoder* d) {
  const int32_t length = Read16(d);
  if (length < 0) return;
  // The length counts its own two bytes, so a value below 2 cannot be a segment.
  if (length < 2) {
    JpegSetError(d, kJpegErrorDqtLength);
    return;
  }
  const size_t n = static_cast<size_t>(length - 2);
  if (Remaining(d) < n) {
    JpegSetError(d, kJpegErrorDataEnd);
    return;
  }
  const uint8_t* p = d->input;
  for (size_t pos = 0; pos < n;) {
    const uint8_t tableByte = p[pos];
    if ((tableByte & 15) >= 2) {
      JpegSetError(d, kJpegErrorDqtTable);
      return;
    }
    // A selector byte plus 64 entries of one or two bytes: a segment of length 67 holds exactly
    // one 8-bit table.
    const size_t size = (tableByte >> 4) == 0 ? 65 : 129;
    if (n - pos < size) {
      JpegSetError(d, kJpegErrorDqtShort);
      return;
    }
    pos += size;
  }
  // Second pass: every table is already known to fit, so it copies without checks, keeping the
  // entries in their stored order.
  for (size_t pos = 0; pos < n;) {
    const uint8_t tableByte = p[pos++];
    int16_t* table = d->quantTables[tableByte & 15];
    if ((tableByte >> 4) == 0) {
      for (int k = 0; k < 64; ++k) table[k] = p[pos++];
    } else {
      // 16-bit entries: the table keeps the low byte.
      for (int k = 0; k < 64; ++k, pos += 2) table[k] = p[pos + 1];
    }
  }
  d->input += n;
}

void ParseDri(JpegDecoder* d) {
  const int32_t length = Read16(d);
  if (length < 0) return;
  if (length != 4) {
    JpegSetError(d, kJpegErrorDriLength);
    return;
  }
  const int32_t interval = Read16(d);
  // An interval of 0 leaves restarts off, as JpegStartScan only arms the countdown for a nonzero
  // one.
  if (interval >= 0) d->restartInterval = interval;
}

void SkipSegment(JpegDecoder* d) {
  const int32_t length = Read16(d);
  if (length < 0) return;
  if (length < 2) {
    JpegSetError(d, kJpegErrorSegmentLength);
    return;
  }
  SkipBytes(d, static_cast<size_t>(length - 2));
}

void ParseFrameHeader(JpegDecoder* d) {
  const int32_t length = Read16(d);
  const int32_t precision = ReadByte(d);
  if (d->error) return;
  if (precision != 8) return JpegSetError(d, kJpegErrorPrecision);
  const int32_t height = Read16(d);
  if (d->error) return;
  d->height = height;
  if (height < 1 || height > kJpegMaxHeight) return JpegSetError(d, kJpegErrorHeight);
  const int32_t width = Read16(d);
  if (d->error) return;
  d->width = width;
  if (width < 1 || width > kJpegMaxWidth) return JpegSetError(d, kJpegErrorWidth);
  const int32_t count = ReadByte(d);
  if (d->error) return;
  d->frameComponentCount = count;
  if (count != 3) return JpegSetError(d, kJpegErrorComponentCount);
  // 17 = 2 length + 1 precision + 2 height + 2 width + 1 count + 3 components × 3 bytes.
  if (length != 17) return JpegSetError(d, kJpegErrorFrameLength);
  for (int c = 0; c < 3; ++c) {
    const int32_t id = ReadByte(d);
    const int32_t factors = ReadByte(d);
    const int32_t quant = ReadByte(d);
    if (d->error) return;
    d->componentId[c] = id;
    d->componentH[c] = factors >> 4;
    d->componentV[c] = factors & 15;
    d->componentQuant[c] = quant;
    if (quant > 1) return JpegSetError(d, kJpegErrorQuantSelector);
  }
}

int32_t CeilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }

void ComputeScanLayout(JpegDecoder* d) {
  // One interleaved scan of the frame's three components, in frame order, is all this decoder reads.
  if (d->scanComponentCount != 3 || d->scanComponents[0] != 0 || d->scanComponents[1] != 1 ||
      d->scanComponents[2] != 2) {
    return JpegSetError(d, kJpegErrorScanLayout);
  }
  int32_t maxH = 1, maxV = 1, blocks = 0;
  for (int c = 0; c < 3; ++c) {
    const int32_t h = d->componentH[c], v = d->componentV[c];
    if (h < 1 || h > 4 || v < 1 || v > 4) return JpegSetError(d, kJpegErrorSampling);
    if (h > maxH) maxH = h;
    if (v > maxV) maxV = v;
    blocks += h * v;
  }
  // 4:2:0 sampling, for example, gives 2×2 + 1 + 1 = 6 blocks.
  if (blocks > kJpegMaxMcuBlocks) return JpegSetError(d, kJpegErrorSampling);
  for (int c = 0; c < 3; ++c) {
    // Width 100, H 1, maxH 2: CeilDiv(100, 2) = 50 samples, then CeilDiv(50, 8) = 7 blocks.
    d->blocksPerLine[c] = CeilDiv(CeilDiv(d->width * d->componentH[c], maxH), 8);
    d->blocksPerColumn[c] = CeilDiv(CeilDiv(d->height * d->componentV[c], maxV), 8);
  }
  // Width 100, maxH 2: CeilDiv(100, 8) = 13 block columns, then CeilDiv(13, 2) = 7 MCUs.
  d->scanMcusPerRow = CeilDiv(CeilDiv(d->width, 8), maxH);
  d->mcusPerColumn = CeilDiv(CeilDiv(d->height, 8), maxV);
  int32_t n = 0;
  // One entry per block of an MCU, naming its component: 4:2:0 gives 0, 0, 0, 0, 1, 2.
  for (int i = 0; i < 3; ++i) {
    const int32_t c = d->scanComponents[i];
    for (int32_t j = 0; j < d->componentH[c] * d->componentV[c]; ++j) d->mcuBlockMap[n++] = c;
  }
  d->scanBlocksPerMcu = n;
}

}  // namespace

void JpegResetForFrame(JpegDecoder* d, const uint8_t* frame, size_t length) {
  d->restartInterval = 0;
  d->error = 0;
  d->decodingStarted = 0;
  d->progressive = 0;
  d->input = frame;
  d->inputEnd = frame + length;
  d->bitBuffer = 0;
  d->bitsLeft = 0;
  d->readerStopped = 0;
}

int32_t JpegNextMarker(JpegDecoder* d) {
  for (;;) {
    int32_t b;
    do {
      // Every byte up to the next 0xFF is dropped; this is how data that no segment parser
      // consumed is passed over.
      b = ReadByte(d);
      if (b < 0) return 0;
    } while (b != 0xFF);
    do {
      b = ReadByte(d);
      if (b < 0) return 0;
    } while (b == 0xFF);
    // 0xFF 0x00 is a stuffed data byte, not a marker; the search goes on.
    if (b == 0x00) continue;
    if (d->error) return 0;
    switch (b) {
      case 0x01:
      case 0xC8:
      case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case 0xD7:
        // Restart markers belong inside entropy data, so one met here is an error, as are 0x01 and
        // 0xC8.
        JpegSetError(d, kJpegErrorMarker);
        return 0;
      case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7:
      case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
      case 0xD8: case 0xD9: case 0xDA:
        return b;
      case 0xCC:
        JpegSetError(d, kJpegErrorArithmetic);
        return 0;
      case 0xDB:
        ParseDqt(d);
        break;
      case 0xDD:
        ParseDri(d);
        break;
      default:
        // DHT, APPn and every other segment: skipped by its length, its bytes never searched.
        SkipSegment(d);
        break;
    }
    if (d->error) return 0;
  }
}

void JpegReadFrameHeader(JpegDecoder* d) {
  FindSoi(d);
  if (d->error) return;
  const int32_t marker = JpegNextMarker(d);
  if (d->error) return;
  switch (marker) {
    case 0xC0:
    case 0xC1:
      ParseFrameHeader(d);
      return;
    case 0xC2:
      // The flag is set before the error, so the rejected frame still records that it was
      // progressive.
      d->progressive = 1;
      JpegSetError(d, kJpegErrorFrameType);
      return;
    case 0xC9:
      JpegSetError(d, kJpegErrorArithmetic);
      return;
    default:
      JpegSetError(d, kJpegErrorFrameType);
      return;
  }
}

int32_t JpegStartScan(JpegDecoder* d) {
  const int32_t marker = JpegNextMarker(d);
  // EOI yields 0 without an error: the image has ended rather than failed.
  if (d->error || marker == 0xD9) return 0;
  if (marker != 0xDA) {
    JpegSetError(d, kJpegErrorMarker);
    return 0;
  }
  const int32_t length = Read16(d);
  const int32_t count = ReadByte(d);
  if (d->error) return 0;
  // 2 length + 1 count + 2 bytes per component + 3 spectral bytes = 2·count + 6; three components
  // give 12.
  if (count < 1 || count > 3 || length != 2 * count + 6) {
    JpegSetError(d, kJpegErrorScanLength);
    return 0;
  }
  d->scanComponentCount = count;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t id = ReadByte(d);
    const int32_t tables = ReadByte(d);
    if (d->error) return 0;
    // The scan names components by id; c becomes that component's index in frame order.
    int32_t c = 0;
    while (c < 3 && d->componentId[c] != id) ++c;
    if (c == 3) {
      JpegSetError(d, kJpegErrorScanComponent);
      return 0;
    }
    d->scanComponents[i] = c;
    d->dcSelector[c] = tables >> 4;
    d->acSelector[c] = tables & 15;
    // Only DC and AC tables 0 and 1 exist in huffmanPointers.
    if (d->dcSelector[c] > 1 || d->acSelector[c] > 1) {
      JpegSetError(d, kJpegErrorHuffmanSelector);
      return 0;
    }
  }
  const int32_t start = ReadByte(d);
  const int32_t end = ReadByte(d);
  const int32_t approx = ReadByte(d);
  if (d->error) return 0;
  d->spectralStart = start;
  d->spectralEnd = end;
  d->approxHigh = approx >> 4;
  d->approxLow = approx & 15;
  // A baseline scan always covers coefficients 0 to 63, whatever the header bytes say.
  if (!d->progressive) {
    d->spectralStart = 0;
    d->spectralEnd = 63;
  }
  ComputeScanLayout(d);
  if (d->error) return 0;
  for (int c = 0; c < 3; ++c) d->dcPrediction[c] = 0;
  if (d->restartInterval != 0) {
    d->mcusToRestart = d->restartInterval;
    d->nextRestart = 0;
  }
  // The header reads are byte-wise, so the entropy reader starts right here.
  d->bitBuffer = 0;
  d->bitsLeft = 0;
  d->readerStopped = 0;
  return 1;
}

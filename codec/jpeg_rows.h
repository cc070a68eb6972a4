// Internal steps of line output: one MCU row of entropy data to sample blocks, and sample blocks to
// YUY2 lines.
#pragma once

#include "jpeg_decoder.h"

// Where a whole-frame decode wants an MCU row's first `mcus` MCUs streamed: lines 0 to lines - 1
// (an even count for the 16-line layouts) of rowBytes each from out, 16-byte aligned.
struct JpegRowOutput {
  uint8_t* out;
  size_t rowBytes;
  int32_t mcus;
  int32_t lines;
};

// Decodes and inverse-transforms the next MCU row into decoder->sampleBlocks; with output, also
// streams its MCUs there as they are finished, while their samples are still in the cache. false
// on error.
bool JpegDecodeMcuRow(JpegDecoder* d, const JpegRowOutput* output = nullptr);

// Converts line `line` (0-based within the MCU row) of the sample blocks into lineA; for the
// 16-line layouts also line + 1 into lineB.
void JpegConvertLines(JpegDecoder* d, int32_t line);

// The same for the first `mcus` MCUs of the row, written with non-temporal stores to outA and (for
// the 16-line layouts) outB, both 16-byte aligned.
void JpegStreamLines(JpegDecoder* d, int32_t line, int32_t mcus, uint8_t* outA, uint8_t* outB);

// Streams MCUs first to first + count - 1 of the sample blocks to output.
void JpegStreamMcus(const JpegDecoder* d, int32_t first, int32_t count,
                    const JpegRowOutput& output);

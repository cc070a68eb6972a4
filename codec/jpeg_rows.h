// Internal steps of line output: one MCU row of entropy data to sample blocks, and sample blocks to
// YUY2 lines.
#pragma once

#include "jpeg_decoder.h"

// Decodes and inverse-transforms the next MCU row into decoder->sampleBlocks. false on error.
bool JpegDecodeMcuRow(JpegDecoder* d);

// Converts line `line` (0-based within the MCU row) of the sample blocks into lineA; for the
// 16-line layouts also line + 1 into lineB.
void JpegConvertLines(JpegDecoder* d, int32_t line);

// The same for the first `mcus` MCUs of the row, written with non-temporal stores to outA and (for
// the 16-line layouts) outB, both 16-byte aligned.
void JpegStreamLines(JpegDecoder* d, int32_t line, int32_t mcus, uint8_t* outA, uint8_t* outB);

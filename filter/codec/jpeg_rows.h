// Internal steps of line output: one MCU row of entropy data to sample blocks, and sample blocks to
// YUY2 lines.
#pragma once

#include "jpeg_decoder.h"

// Decodes and inverse-transforms the next MCU row into decoder->sampleBlocks. false on error.
bool JpegDecodeMcuRow(JpegDecoder* d);

// Converts line `line` (0-based within the MCU row) of the sample blocks into lineA; for the
// 16-line layouts also line + 1 into lineB.
void JpegConvertLines(JpegDecoder* d, int32_t line);

// Constant tables of the decoder: the T.81 Annex K Huffman tables, the zigzag order and the
// built-in quantisation tables.
#pragma once

#include <cstdint>

// Code-count arrays: one unread byte, then the counts of codes of length 1 to 16.
extern const uint8_t kJpegDcLuminanceCounts[17];
extern const uint8_t kJpegDcChrominanceCounts[17];
extern const uint8_t kJpegAcLuminanceCounts[17];
extern const uint8_t kJpegAcChrominanceCounts[17];
extern const uint8_t kJpegDcLuminanceSymbols[12];
extern const uint8_t kJpegDcChrominanceSymbols[12];
extern const uint8_t kJpegAcLuminanceSymbols[162];
extern const uint8_t kJpegAcChrominanceSymbols[162];

// Natural (row-major) index of each zigzag position; padded so a bad index never leaves the table.
extern const uint8_t kJpegZigzagToNatural[80];

// Fills the two tables (zigzag order) for a quality; qualities without their own pair use 65.
void JpegDefaultQuantTables(int32_t quality, int16_t table0[64], int16_t table1[64]);

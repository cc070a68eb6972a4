// Building Huffman decoding tables from code-count and symbol arrays.
#pragma once

#include "jpeg_decoder.h"

// counts: one unread byte, then the counts of codes of length 1 to 16. ac: the symbols are run and
// size (AC) rather than size alone (DC).
void JpegBuildHuffmanTable(const uint8_t* counts, const uint8_t* symbols, bool ac,
                           JpegHuffmanTable* table);

// Building Huffman decoding tables from code-count and symbol arrays.
#pragma once

#include "jpeg_decoder.h"

// counts: one unread byte, then the counts of codes of length 1 to 16. withFastAc also fills the
// combined run/value lookup used for AC tables.
void JpegBuildHuffmanTable(const uint8_t* counts, const uint8_t* symbols, bool withFastAc,
                           JpegHuffmanTable* table);

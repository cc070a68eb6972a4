/*
 * Sets a decoder to its built-in baseline state: the eight spec slots point at the standard count
 * and symbol tables, four Huffman tables are built from them, the selector pointers are mapped
 * onto those tables, the two quantisation tables are filled for the decoder's quality and the
 * per-frame state is cleared.
 */
#include <cstring>

#include "jpeg_decoder.h"
#include "jpeg_huffman.h"
#include "jpeg_tables.h"

void JpegDecoderInit(JpegDecoder* d) {
  d->huffmanSpecs[0] = kJpegDcLuminanceCounts;
  d->huffmanSpecs[1] = kJpegDcChrominanceCounts;
  d->huffmanSpecs[2] = kJpegAcLuminanceCounts;
  d->huffmanSpecs[3] = kJpegAcChrominanceCounts;
  d->huffmanSpecs[4] = kJpegDcLuminanceSymbols;
  d->huffmanSpecs[5] = kJpegDcChrominanceSymbols;
  d->huffmanSpecs[6] = kJpegAcLuminanceSymbols;
  d->huffmanSpecs[7] = kJpegAcChrominanceSymbols;
  // Memory order DC 0, AC 0, DC 1, AC 1; the pointers are DC 0, DC 1, AC 0, AC 1.
  JpegBuildHuffmanTable(d->huffmanSpecs[0], d->huffmanSpecs[4], false, &d->huffmanTables[0]);
  JpegBuildHuffmanTable(d->huffmanSpecs[2], d->huffmanSpecs[6], true, &d->huffmanTables[1]);
  JpegBuildHuffmanTable(d->huffmanSpecs[1], d->huffmanSpecs[5], false, &d->huffmanTables[2]);
  JpegBuildHuffmanTable(d->huffmanSpecs[3], d->huffmanSpecs[7], true, &d->huffmanTables[3]);
  d->huffmanPointers[0] = &d->huffmanTables[0];
  d->huffmanPointers[1] = &d->huffmanTables[2];
  d->huffmanPointers[2] = &d->huffmanTables[1];
  d->huffmanPointers[3] = &d->huffmanTables[3];
  d->quantPointers[0] = d->quantTables[0];
  d->quantPointers[1] = d->quantTables[1];
  // Reads d->quality, so it must be set before JpegDecoderInit runs.
  JpegDefaultQuantTables(d->quality, d->quantTables[0], d->quantTables[1]);
  d->error = 0;
  d->decodingStarted = 0;
  d->restartInterval = 0;
  d->progressive = 0;
  d->input = nullptr;
  d->inputEnd = nullptr;
}

void JpegDecoderInitYuy2(JpegDecoder* d) {
  // Zeroing first gives every field that JpegDecoderInit does not set a value of 0.
  std::memset(d, 0, sizeof(*d));
  d->quality = 0;
  d->outputFormat = kJpegOutputYuy2;
  JpegDecoderInit(d);
}

#include "jpeg_huffman.h"

#include <cstring>

void JpegBuildHuffmanTable(const uint8_t* counts, const uint8_t* symbols, bool ac,
                           JpegHuffmanTable* table) {
  std::memset(table, 0, sizeof(*table));
  // Canonical codes (T.81 Annex C): within a length each code is one more than the last; the next
  // length doubles the code.
  uint32_t code = 0;
  int32_t index = 0;
  for (int32_t length = 1; length <= 16; ++length) {
    const int32_t n = counts[length];
    table->valueOffset[length] = index - static_cast<int32_t>(code);
    table->maxCode[length] = n ? static_cast<int32_t>(code + n - 1) : -1;
    for (int32_t i = 0; i < n && index < 256; ++i, ++index, ++code) {
      const uint8_t symbol = symbols[index];
      table->values[index] = symbol;
      table->codeLength[symbol] = static_cast<uint8_t>(length);
      if (length <= kJpegLookupBits) {
        const int32_t shift = kJpegLookupBits - length;
        const uint32_t first = code << shift;
        for (uint32_t j = 0; j < (1u << shift); ++j) {
          table->lookup[first + j] = static_cast<uint16_t>((length << 8) | symbol);
        }
      }
    }
    code <<= 1;
  }
  table->maxCode[17] = 0x7fffffff;

  // Codes whose value bits also fit the lookup width decode run, position and value in one step.
  // The others (and AC end of block) carry a step of kJpegFastLeave, which takes the decoding
  // position past the block's end, so one test of the position finds all of them.
  for (uint32_t idx = 0; idx < (1u << kJpegLookupBits); ++idx) {
    const uint16_t entry = table->lookup[idx];
    const int32_t length = entry >> 8;
    const int32_t symbol = entry & 0xff;
    const int32_t run = ac ? symbol >> 4 : 0;
    const int32_t size = ac ? symbol & 15 : symbol;
    if (ac && entry && symbol == 0) {
      table->fast[idx] = kJpegFastEndOfBlock | (kJpegFastLeave << 8) | length;
      continue;
    }
    // A run of 16 zeros stays with the general path; so do DC sizes no baseline table has.
    if (!entry || (ac && size == 0) || size > 15 || length + size > kJpegLookupBits) {
      table->fast[idx] = ac ? kJpegFastLeave << 8 : 0;
      continue;
    }
    int32_t value = 0;
    if (size) {
      value = static_cast<int32_t>((idx >> (kJpegLookupBits - length - size)) & ((1u << size) - 1));
      if (value < (1 << (size - 1))) value -= (1 << size) - 1;
    }
    table->fast[idx] = static_cast<int32_t>((static_cast<uint32_t>(value) << 16) |
                                            static_cast<uint32_t>(run << 8) |
                                            static_cast<uint32_t>(length + size));
  }
}

#include <cstring>

#include "idct_avx2.h"
#include "idct_avx512.h"
#include "idct_sse2.h"
#include "jpeg_bit_reader.h"
#include "jpeg_parse.h"
#include "jpeg_rows.h"
#include "jpeg_tables.h"
#include "simd_level.h"

namespace {

inline int32_t Extend(uint32_t v, int32_t s) {
  const int32_t value = static_cast<int32_t>(v);
  return value < (1 << (s - 1)) ? value - (1 << s) + 1 : value;
}

// Codes longer than the lookup, and bit patterns no code reaches (which decode as symbol 0).
int32_t DecodeLongSymbol(JpegBitReader& br, const JpegHuffmanTable& t) {
  const uint32_t code16 = br.Peek(16);
  for (int32_t length = kJpegLookupBits + 1; length <= 16; ++length) {
    const int32_t code = static_cast<int32_t>(code16 >> (16 - length));
    if (code <= t.maxCode[length]) {
      br.Skip(length);
      return t.values[(code + t.valueOffset[length]) & 0xff];
    }
  }
  br.Skip(16);
  return 0;
}

inline int32_t DecodeSymbol(JpegBitReader& br, const JpegHuffmanTable& t) {
  const uint16_t entry = t.lookup[br.Peek(kJpegLookupBits)];
  if (entry) {
    br.Skip(entry >> 8);
    return entry & 0xff;
  }
  return DecodeLongSymbol(br, t);
}

// Skips a lookup entry's code and value bits. The count is the entry's low byte alone (below 64),
// so the shift's mask is the one x86 applies anyway: one step less on the critical path.
inline void SkipFast(JpegBitReader& br, int32_t fast) {
  br.bits <<= fast & 63;
  br.count -= fast & 0xff;
}

inline int16_t Dequantise(int32_t value, int16_t q) {
  return static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint32_t>(value) * static_cast<uint32_t>(q)));
}

// One block into coef (all zero on entry); last: the largest natural index of an AC coefficient
// written, 0 when none. Returns false on an AC run past coefficient 63.
// kTopUp: the reader is topped up once a block and then only when the lookup would run dry;
// otherwise whenever fewer than 32 bits are left, which keeps the reader's position at a restart
// marker where it always was.
template <bool kTopUp>
__attribute__((always_inline)) inline bool DecodeBlock(JpegBitReader& br,
                                                       const JpegHuffmanTable& dc,
                                                       const JpegHuffmanTable& ac, const int16_t* q,
                                                       uint32_t& prediction, int16_t* coef,
                                                       int32_t& last) {
  if (kTopUp) {
    br.TopUp();
  } else if (br.count < 32) {
    br.Fill();
  }
  const int32_t fastDc = dc.fast[br.Peek(kJpegLookupBits)];
  if (fastDc) {
    SkipFast(br, fastDc);
    prediction += static_cast<uint32_t>(fastDc >> 16);
  } else if (const int32_t s = DecodeSymbol(br, dc)) {
    const int32_t diff = Extend(br.Peek(s), s);
    br.Skip(s);
    prediction += static_cast<uint32_t>(diff);
  }
  coef[0] = static_cast<int16_t>(static_cast<uint16_t>(prediction * static_cast<uint32_t>(q[0])));
  last = 0;
  int32_t k = 1;
  // With kTopUp a block that fills coefficient 63 ends at the next lookup, which takes the
  // position past the end without reading anything: one test less for every coefficient.
  while (kTopUp || k < 64) {
    if (br.count < (kTopUp ? kJpegLookupBits : 32)) br.Fill();
    const int32_t fast = ac.fast[br.Peek(kJpegLookupBits)];
    k += (fast >> 8) & 0x7f;
    if (k <= 63) {
      SkipFast(br, fast);
      const int32_t n = kJpegZigzagToNatural[k];
      coef[n] = Dequantise(fast >> 16, q[k]);
      last = n > last ? n : last;
      ++k;
      continue;
    }
    k -= (fast >> 8) & 0x7f;
    if (kTopUp && k == 64) break;
    if (fast & kJpegFastEndOfBlock) {
      SkipFast(br, fast);
      break;
    }
    if ((fast >> 8 & 0x7f) != kJpegFastLeave) return false;
    if (kTopUp && br.count < 32) br.Fill();
    const int32_t symbol = DecodeSymbol(br, ac);
    const int32_t run = symbol >> 4;
    const int32_t size = symbol & 15;
    if (size) {
      k += run;
      if (k > 63) return false;
      const int32_t value = Extend(br.Peek(size), size);
      br.Skip(size);
      const int32_t n = kJpegZigzagToNatural[k];
      coef[n] = Dequantise(value, q[k]);
      last = n > last ? n : last;
    } else if (run == 15) {
      if (k + 15 > 63) return false;
      k += 15;
    } else {
      break;  // end of block
    }
    ++k;
  }
  return true;
}

bool ProcessRestart(JpegDecoder* d, JpegBitReader& br) {
  const uint8_t* p = br.ptr;
  int32_t budget = 1536;
  uint32_t b = 0;
  for (;;) {
    if (p >= br.end) return JpegSetError(d, kJpegErrorDataEnd), false;
    if (budget-- == 0) return JpegSetError(d, kJpegErrorRestart), false;
    b = *p++;
    if (b == 0xFF) break;
  }
  for (;;) {
    if (p >= br.end) return JpegSetError(d, kJpegErrorDataEnd), false;
    b = *p++;
    if (b != 0xFF) break;
    if (budget-- == 0) return JpegSetError(d, kJpegErrorRestart), false;
  }
  if (b != 0xD0u + static_cast<uint32_t>(d->nextRestart)) {
    return JpegSetError(d, kJpegErrorRestart), false;
  }
  for (int c = 0; c < 3; ++c) d->dcPrediction[c] = 0;
  d->mcusToRestart = d->restartInterval;
  d->nextRestart = (d->nextRestart + 1) & 7;
  br.ptr = p;
  br.bits = 0;
  br.count = 0;
  br.stopped = false;
  return true;
}

// Inverse transforms of one MCU row. At the AVX2 level the blocks with AC coefficients go in pairs,
// at the AVX-512 level in fours: the first ones wait in their coefficient buffers until the group
// is complete or the row ends. A group whose coefficients all lie in rows 0 to 3 (most camera
// blocks) takes the top-half kernel.
class RowTransform {
 public:
  RowTransform()
      : m_quads(CurrentSimdLevel() >= SimdLevel::kAvx512),
        m_pairs(CurrentSimdLevel() >= SimdLevel::kAvx2),
        m_reference(CurrentSimdLevel() == SimdLevel::kNone) {}

  // Coefficients of the next block, all zero.
  int16_t* Coefficients() { return m_coef[m_current]; }

  // last: the largest natural index of the block's AC coefficients, 0 when it has none.
  __attribute__((always_inline)) void Block(int32_t last, uint8_t* out) {
    int16_t* coef = m_coef[m_current];
    if (last == 0) {
      if (m_reference) {
        InverseDctDcOnly(coef[0], out);
      } else {
        InverseDctDcOnlySse2(coef[0], out);
      }
      coef[0] = 0;
    } else if (m_quads) {
      m_out[m_current] = out;
      m_waitingLast |= last;
      if (++m_current < 4) return;
      // Below 32 for all four exactly when their ORed indices are.
      if (m_waitingLast < 32) {
        InverseDctQuadTopAvx512(m_coef[0], m_out);
      } else {
        InverseDctQuadAvx512(m_coef[0], m_out);
      }
      m_current = 0;
      m_waitingLast = 0;
    } else if (!m_pairs) {
      if (m_reference) {
        InverseDctReference(coef, out);
      } else {
        InverseDctSse2(coef, out);
      }
      std::memset(coef, 0, sizeof(m_coef[0]));
    } else if (m_waiting == nullptr) {
      m_waiting = out;
      m_waitingLast = last;
      m_current ^= 1;
    } else {
      int16_t* first = m_coef[m_current ^ 1];
      // Only the rows the kernel read can hold coefficients.
      if ((m_waitingLast | last) < 32) {
        InverseDctPairTopAvx2(first, coef, m_waiting, out);
        std::memset(first, 0, sizeof(m_coef[0]) / 2);
        std::memset(coef, 0, sizeof(m_coef[0]) / 2);
      } else {
        InverseDctPairAvx2(first, coef, m_waiting, out);
        std::memset(first, 0, sizeof(m_coef[0]));
        std::memset(coef, 0, sizeof(m_coef[0]));
      }
      m_waiting = nullptr;
    }
  }

  // The first block waiting for the rest of its group, nullptr when none: its samples are not
  // written yet.
  const uint8_t* Waiting() const {
    if (m_quads) return m_current == 0 ? nullptr : m_out[0];
    return m_waiting;
  }

  void Flush() {
    if (m_quads) {
      for (int32_t i = 0; i < m_current; ++i) {
        InverseDctSse2(m_coef[i], m_out[i]);
        std::memset(m_coef[i], 0, sizeof(m_coef[0]));
      }
      m_current = 0;
      m_waitingLast = 0;
      return;
    }
    if (m_waiting == nullptr) return;
    m_current ^= 1;
    InverseDctSse2(m_coef[m_current], m_waiting);
    std::memset(m_coef[m_current], 0, sizeof(m_coef[0]));
    m_waiting = nullptr;
  }

 private:
  alignas(64) int16_t m_coef[4][64] = {};
  uint8_t* m_out[4] = {};
  int32_t m_current = 0;
  uint8_t* m_waiting = nullptr;
  int32_t m_waitingLast = 0;
  const bool m_quads;
  const bool m_pairs;
  const bool m_reference;
};

}  // namespace

namespace {

// kOutput: output is set. A separate instance keeps the plain row's loop as tight as it was.
template <bool kTopUp, bool kOutput>
bool DecodeMcuRow(JpegDecoder* d, const JpegRowOutput* output) {
  JpegBitReader br{d->bitBuffer, d->bitsLeft, d->readerStopped != 0, d->input, d->inputEnd};
  RowTransform transform;
  const int32_t blocksPerMcu = d->scanBlocksPerMcu;
  const JpegHuffmanTable* dcTables[3];
  const JpegHuffmanTable* acTables[3];
  const int16_t* quant[3];
  for (int c = 0; c < 3; ++c) {
    dcTables[c] = d->huffmanPointers[d->dcSelector[c] & 1];
    acTables[c] = d->huffmanPointers[2 + (d->acSelector[c] & 1)];
    quant[c] = d->quantPointers[d->componentQuant[c] & 1];
  }
  uint8_t* samples = d->sampleBlocks[0];
  const uint8_t* const rowStart = samples;
  // Finished MCUs go out 1 KB of each line at a time: calls few enough to cost nothing, samples
  // recent enough to be in the level-1 cache still, whole 64-byte lines for the stream stores.
  const int32_t group = 512 / d->mcuWidth;
  int32_t streamed = 0;
  bool ok = true;
  for (int32_t m = 0; m < d->scanMcusPerRow && ok; ++m) {
    if (!kTopUp) {
      if (d->mcusToRestart == 0 && !ProcessRestart(d, br)) {
        ok = false;
        break;
      }
      --d->mcusToRestart;
    }
    for (int32_t j = 0; j < blocksPerMcu; ++j) {
      const int32_t c = d->mcuBlockMap[j];
      int32_t last;
      if (!DecodeBlock<kTopUp>(br, *dcTables[c], *acTables[c], quant[c], d->dcPrediction[c],
                               transform.Coefficients(), last)) {
        JpegSetError(d, kJpegErrorAcRun);
        ok = false;
        break;
      }
      transform.Block(last, samples);
      samples += 64;
    }
    if (kOutput && ok) {
      const uint8_t* waiting = transform.Waiting();
      // The MCUs before the waiting block's are complete.
      int32_t done = waiting == nullptr
                         ? m + 1
                         : static_cast<int32_t>((waiting - rowStart) >> 6) / blocksPerMcu;
      if (done > output->mcus) done = output->mcus;
      if (done - streamed >= group) {
        const int32_t count = (done - streamed) / group * group;
        JpegStreamMcus(d, streamed, count, *output);
        streamed += count;
      }
    }
  }
  transform.Flush();
  if (kOutput && ok && streamed < output->mcus) {
    JpegStreamMcus(d, streamed, output->mcus - streamed, *output);
  }
  d->bitBuffer = br.bits;
  d->bitsLeft = br.count;
  d->readerStopped = br.stopped ? 1 : 0;
  d->input = br.ptr;
  return ok;
}

}  // namespace

bool JpegDecodeMcuRow(JpegDecoder* d, const JpegRowOutput* output) {
  if (output == nullptr) {
    return d->restartInterval == 0 ? DecodeMcuRow<true, false>(d, nullptr)
                                   : DecodeMcuRow<false, false>(d, nullptr);
  }
  return d->restartInterval == 0 ? DecodeMcuRow<true, true>(d, output)
                                 : DecodeMcuRow<false, true>(d, output);
}

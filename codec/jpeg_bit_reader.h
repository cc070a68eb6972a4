// Entropy-coded data reader: 64-bit buffer, most significant bit first, 0xFF 0x00 unstuffed.
// At a marker or at the data end it stops and supplies 1-bits, which decode as DC difference 0
// and end of block; the input then stays on the marker's 0xFF for the restart step.
#pragma once

#include <cstdint>
#include <cstring>

struct JpegBitReader {
  uint64_t bits;
  int32_t count;
  bool stopped;
  const uint8_t* ptr;
  const uint8_t* end;

  // Leaves at least 56 valid bits (or a padded buffer of 64).
  void Fill() {
    if (FillQuickly()) return;
    while (count <= 56) {
      if (stopped || ptr >= end) {
        stopped = true;
        bits |= ~0ull >> count;
        count = 64;
        return;
      }
      uint32_t b = *ptr;
      if (b == 0xFF) {
        if (end - ptr < 2 || ptr[1] != 0x00) {
          stopped = true;
          continue;
        }
        ptr += 2;
      } else {
        ptr += 1;
      }
      bits |= static_cast<uint64_t>(b) << (56 - count);
      count += 8;
    }
  }

  // Leaves at least 56 valid bits whatever the count: without the count's test, which a branch
  // predictor cannot learn, for decoding where how far the reader runs ahead does not matter (no
  // restart markers to look for behind it).
  void TopUp() {
    if (!FillQuickly() && count <= 56) Fill();
  }

  uint32_t Peek(int32_t n) const { return static_cast<uint32_t>(bits >> (64 - n)); }
  void Skip(int32_t n) {
    bits <<= n;
    count -= n;
  }

  // Whole bytes up to a count of 56 to 63 in one step, where the next eight hold no 0xFF (and the
  // buffer is not full already: that would take -1 bytes). false, with nothing read, otherwise.
  bool FillQuickly() {
    if (stopped || count > 63 || end - ptr < 8) return false;
    uint64_t v;
    std::memcpy(&v, ptr, 8);
    v = __builtin_bswap64(v);
    const uint64_t x = ~v;
    if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0) return false;
    const int32_t bytes = (63 - count) >> 3;
    const int32_t taken = bytes * 8;
    bits |= (v >> count) & (~0ull << (64 - count - taken));
    ptr += bytes;
    count += taken;
    return true;
  }
};

// Constants of the YUY2 to RGB conversion, shared by the SIMD kernels and their reference.
#pragma once

#include <cstddef>
#include <cstdint>

// BT.601 video range, scaled by 8192: the kernels multiply 8 x (Y - 16) and 8 x (U or V - 128)
// by them and keep the high 16 bits of each product.
constexpr int16_t kYScale = 9539;     // 1.1644
constexpr int16_t kUToBlue = 16525;   // 2.0172
constexpr int16_t kVToRed = 13075;    // 1.5960
constexpr int16_t kUToGreen = -3209;  // -0.3917
constexpr int16_t kVToGreen = -6660;  // -0.8129

// Two 16-bit values in one 32-bit lane: `first` in the low word, `second` in the high one.
constexpr int32_t WordPair(int16_t first, int16_t second) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(first)) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16));
}

// An address for a prefetch, which never faults, so it may lie past the end of the row.
inline const char* PrefetchAddress(const uint8_t* p, ptrdiff_t bytes) {
  return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) +
                                       static_cast<uintptr_t>(bytes));
}

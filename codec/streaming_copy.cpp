// Streaming 64-byte block copy (SSE2).
#include "streaming_copy.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace {

// Prefetching this many bytes ahead is only a hint and cannot fault, so it may point past the end
// of the source.
constexpr size_t kPrefetchAhead = 2048;

// Copies whole 64-byte blocks while at least 64 bytes remain and returns the count copied, a
// multiple of 64 (200 bytes give 192). The destination must be 16-byte aligned for the streaming
// stores.
template <bool kAlignedSource>
size_t CopyBlocks(uint8_t* d, const uint8_t* s, size_t length) {
  size_t done = 0;
  for (; length - done >= 64; done += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(s + done) +
                                               kPrefetchAhead),
                 _MM_HINT_NTA);
    __m128i x[4];
    for (int j = 0; j < 4; ++j) {
      const auto* p = reinterpret_cast<const __m128i*>(s + done + 16 * j);
      x[j] = kAlignedSource ? _mm_load_si128(p) : _mm_loadu_si128(p);
    }
    for (int j = 0; j < 4; ++j) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + done + 16 * j), x[j]);
    }
  }
  return done;
}

}  // namespace

void StreamingCopySse2(const void* source, void* destination, size_t length) {
  auto* d = static_cast<uint8_t*>(destination);
  const auto* s = static_cast<const uint8_t*>(source);
  if (length == 0) return;
  // Bytes up to the destination's next 16-byte boundary: an address ending in 9 gives (16 - 9) &
  // 15 = 7, an aligned one 0.
  size_t head = (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15;
  if (head > length) head = length;
  std::memcpy(d, s, head);
  d += head;
  s += head;
  length -= head;
  // The source is tested only after the head, since the head moves both pointers.
  const size_t done = (reinterpret_cast<uintptr_t>(s) & 15) == 0 ? CopyBlocks<true>(d, s, length)
                                                                : CopyBlocks<false>(d, s, length);
  // Orders the weakly ordered streaming stores before the tail copy and the caller's later
  // accesses.
  _mm_sfence();
  std::memcpy(d + done, s + done, length - done);
}

void StreamingCopyReference(const void* source, void* destination, size_t length) {
  auto* d = static_cast<uint8_t*>(destination);
  const auto* s = static_cast<const uint8_t*>(source);
  for (size_t i = 0; i < length; ++i) d[i] = s[i];
}

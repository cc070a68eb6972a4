// Non-temporal frame copy and black fill (SSE2).
#include "frame_copy.h"

#include <emmintrin.h>

#include <cstring>

namespace {

// Distance in bytes ahead of the current 128-byte step at which each step prefetches the source.
constexpr size_t kPrefetchAhead = 2048;

// Bytes from p to the next 16-byte boundary, 0 when p is already aligned: an address ending in 0x3
// gives (16 - 3) & 15 = 13, one ending in 0x0 gives 16 & 15 = 0.
size_t HeadToAlignment(const void* p) {
  return (16 - (reinterpret_cast<uintptr_t>(p) & 15)) & 15;
}

// Aligned or unaligned load, chosen at compile time so the copy loops carry no per-load branch.
template <bool kAlignedSource>
inline __m128i Load(const uint8_t* p) {
  return kAlignedSource ? _mm_load_si128(reinterpret_cast<const __m128i*>(p))
                        : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The non-temporal store needs d 16-byte aligned, which FastFrameCopy arranges before calling
// StreamUnits.
inline void Stream(uint8_t* d, __m128i x) { _mm_stream_si128(reinterpret_cast<__m128i*>(d), x); }

// Copies the whole 16-byte units of `length` to a 16-byte-aligned destination; returns the
// bytes copied.
template <bool kAlignedSource>
size_t StreamUnits(uint8_t* d, const uint8_t* s, size_t length) {
  size_t done = 0;
  // done never exceeds length, so length - done cannot wrap; each step does eight loads, then
  // eight stores.
  for (; length - done >= 128; done += 128) {
    // A prefetch never faults, so it may point past the end of the source.
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(s + done) +
                                               kPrefetchAhead),
                 _MM_HINT_NTA);
    const __m128i a = Load<kAlignedSource>(s + done), b = Load<kAlignedSource>(s + done + 16),
                  c = Load<kAlignedSource>(s + done + 32), e = Load<kAlignedSource>(s + done + 48),
                  f = Load<kAlignedSource>(s + done + 64), g = Load<kAlignedSource>(s + done + 80),
                  h = Load<kAlignedSource>(s + done + 96), i = Load<kAlignedSource>(s + done + 112);
    Stream(d + done, a); Stream(d + done + 16, b); Stream(d + done + 32, c);
    Stream(d + done + 48, e); Stream(d + done + 64, f); Stream(d + done + 80, g);
    Stream(d + done + 96, h); Stream(d + done + 112, i);
  }
  // The remainder below 128 bytes takes at most one 64-, one 32- and one 16-byte unit: 112 left
  // gives 64 + 32 + 16, and 40 left gives 32 and leaves 8 for the caller.
  for (size_t unit = 64; unit >= 16; unit /= 2) {
    if (length - done >= unit) {
      for (size_t j = 0; j < unit; j += 16) Stream(d + done + j, Load<kAlignedSource>(s + done + j));
      done += unit;
    }
  }
  // A multiple of 16, with fewer than 16 bytes left after it.
  return done;
}

}  // namespace

void* FastFrameCopy(void* destination, const void* source, size_t length) {
  auto* d = static_cast<uint8_t*>(destination);
  const auto* s = static_cast<const uint8_t*>(source);
  const size_t head = HeadToAlignment(d);
  // No whole aligned unit fits after the head, so one plain copy does it all: head 5 and length 20
  // gives 20 < 21. A zero length skips the memcpy.
  if (length < head + 16) {
    if (length != 0) std::memcpy(d, s, length);
    return destination;
  }
  std::memcpy(d, s, head);
  d += head;
  s += head;
  length -= head;
  // After the head the destination is aligned; the source is aligned too only when both pointers
  // started at the same offset within 16 bytes.
  const size_t done = (reinterpret_cast<uintptr_t>(s) & 15) == 0
                          ? StreamUnits<true>(d, s, length)
                          : StreamUnits<false>(d, s, length);
  // Orders the weakly ordered streaming stores before any later store from this thread, including
  // the tail copy.
  _mm_sfence();
  std::memcpy(d + done, s + done, length - done);
  return destination;
}

void FillYuy2Black(void* destination, size_t length) {
  auto* d = static_cast<uint8_t*>(destination);
  size_t i = 0;
  // Clamped so that a buffer shorter than its misalignment is filled byte by byte and the unit
  // loop never starts.
  const size_t head = HeadToAlignment(d) < length ? HeadToAlignment(d) : length;
  for (; i < head; ++i) d[i] = (i & 1) ? 0x7F : 0x00;
  // From an odd offset the aligned units start with the chroma byte.
  const __m128i pattern =
      (head & 1) ? _mm_set1_epi16(0x007F) : _mm_set1_epi16(0x7F00);
  // Only whole 64-byte units are streamed, leaving up to 63 bytes for the byte loop; i never
  // exceeds length, so the subtraction cannot wrap.
  for (; length - i >= 64; i += 64) {
    Stream(d + i, pattern);
    Stream(d + i + 16, pattern);
    Stream(d + i + 32, pattern);
    Stream(d + i + 48, pattern);
  }
  _mm_sfence();
  // Parity is taken from i, so the pattern continues unbroken after the streamed part.
  for (; i < length; ++i) d[i] = (i & 1) ? 0x7F : 0x00;
}

void* FastFrameCopyReference(void* destination, const void* source, size_t length) {
  auto* d = static_cast<uint8_t*>(destination);
  const auto* s = static_cast<const uint8_t*>(source);
  for (size_t i = 0; i < length; ++i) d[i] = s[i];
  return destination;
}

void FillYuy2BlackReference(void* destination, size_t length) {
  auto* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < length; ++i) d[i] = (i & 1) ? 0x7F : 0x00;
}

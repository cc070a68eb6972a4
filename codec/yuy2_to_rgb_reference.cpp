// Plain C++ YUY2 to RGB conversion. It models the 16-bit lane arithmetic of the SIMD kernels
// exactly (high halves of 32-bit products, saturating 16-bit adds), so the two agree bit for bit.
#include <cstddef>
#include <cstdint>

#include "yuy2_to_rgb.h"
#include "yuy2_to_rgb_constants.h"

namespace {

// Models the saturating 16-bit adds of the kernels: any sum is clamped to [-32768, 32767].
int32_t Saturate16(int32_t x) { return x < -32768 ? -32768 : (x > 32767 ? 32767 : x); }

// The high 16 bits of a 32-bit product, rounded towards minus infinity like an arithmetic shift.
int32_t MulHigh(int32_t a, int32_t b) {
  const int32_t p = a * b;  // |a| <= 32768 and |b| < 32768: no overflow
  // A negative product is divided rounding down, as an arithmetic shift by 16 would: p = -1 gives
  // -((1 + 65535) / 65536) = -1, where plain division would give 0.
  return p >= 0 ? p / 65536 : -((-p + 65535) / 65536);
}

uint8_t ClampByte(int32_t x) { return static_cast<uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x)); }

int32_t LumaTerm(uint8_t y) {
  // A Y at or below 16 gives 0, as an unsigned saturating subtract does. Example: Y = 235 gives
  // above = 219, and 8 x 219 x 9539 = 16712328, whose high half is 255.
  const int32_t above = y > 16 ? y - 16 : 0;
  return MulHigh(8 * above, kYScale);
}

struct RowGeometry {
  ptrdiff_t pixels;   // even
  ptrdiff_t srcStride;
};

// Returns false, and nothing is written, for a width below 2 or a height below 1. Width 7 gives 6
// pixels and 12 source bytes a row; the seventh pixel is skipped.
bool Geometry(int32_t width, int32_t height, RowGeometry* g) {
  if (width < 2 || height < 1) return false;
  g->pixels = static_cast<ptrdiff_t>(width) & ~static_cast<ptrdiff_t>(1);
  g->srcStride = g->pixels * 2;
  return true;
}

template <int kBytesPerPixel, bool kMirrored>
void Convert(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
             int32_t rowOrder) {
  RowGeometry g;
  if (!Geometry(width, height, &g)) return;
  for (ptrdiff_t row = 0; row < height; ++row) {
    // With rowOrder 0, destination row 0 takes the last source row, so a height of 3 reads source
    // rows 2, 1, 0.
    const ptrdiff_t srcRow = rowOrder != 0 ? row : height - 1 - row;
    const uint8_t* s = source + srcRow * g.srcStride;
    uint8_t* d = destination + row * g.pixels * kBytesPerPixel;
    for (ptrdiff_t pair = 0; pair < g.pixels / 2; ++pair) {
      const Rgb24Pair p = Yuy2PairToRgb(s[4 * pair], s[4 * pair + 1], s[4 * pair + 2],
                                        s[4 * pair + 3]);
      // Pixel index in the destination row of the pair's first and second pixel.
      ptrdiff_t first = 2 * pair, second = 2 * pair + 1;
      if (kMirrored) {
        // Mirrored, each pair is written backwards from the row's end: with 6 pixels, pair 0 goes
        // to pixels 5 and 4, pair 2 to pixels 1 and 0.
        first = g.pixels - 1 - 2 * pair;
        second = g.pixels - 2 - 2 * pair;
      }
      uint8_t* a = d + first * kBytesPerPixel;
      uint8_t* b = d + second * kBytesPerPixel;
      a[0] = p.b0; a[1] = p.g0; a[2] = p.r0;
      b[0] = p.b1; b[1] = p.g1; b[2] = p.r1;
      // 32-bit pixels get a zero fourth byte after blue, green and red.
      if (kBytesPerPixel == 4) {
        a[3] = 0;
        b[3] = 0;
      }
    }
  }
}

}  // namespace

Rgb24Pair Yuy2PairToRgb(uint8_t y0, uint8_t u, uint8_t y1, uint8_t v) {
  // Chroma is centred on 128 and scaled by 8. Example: u = 255 gives cu = 1016, and 1016 x 16525 =
  // 16789400, whose high half makes blue 256.
  const int32_t cu = 8 * (static_cast<int32_t>(u) - 128);
  const int32_t cv = 8 * (static_cast<int32_t>(v) - 128);
  const int32_t blue = MulHigh(cu, kUToBlue);
  const int32_t red = MulHigh(cv, kVToRed);
  // Both chroma terms are summed once per pair, and both pixels of the pair share the result.
  const int32_t green = Saturate16(MulHigh(cu, kUToGreen) + MulHigh(cv, kVToGreen));
  const int32_t l0 = LumaTerm(y0), l1 = LumaTerm(y1);
  Rgb24Pair p;
  // Each channel adds its luma and chroma terms with 16-bit saturation, then clamps to 0..255.
  // Example: Y = 235 with U = V = 128 gives 255 in every channel.
  p.b0 = ClampByte(Saturate16(l0 + blue));
  p.g0 = ClampByte(Saturate16(l0 + green));
  p.r0 = ClampByte(Saturate16(l0 + red));
  p.b1 = ClampByte(Saturate16(l1 + blue));
  p.g1 = ClampByte(Saturate16(l1 + green));
  p.r1 = ClampByte(Saturate16(l1 + red));
  return p;
}

void Yuy2ToRgb24Reference(uint8_t* destination, const uint8_t* source, int32_t width,
                          int32_t height, int32_t rowOrder) {
  // The four reference entries differ only in bytes per pixel (3 or 4) and in whether each row is
  // mirrored.
  Convert<3, false>(destination, source, width, height, rowOrder);
}

void Yuy2ToRgb24MirroredReference(uint8_t* destination, const uint8_t* source, int32_t width,
                                  int32_t height, int32_t rowOrder) {
  Convert<3, true>(destination, source, width, height, rowOrder);
}

void Yuy2ToRgb32Reference(uint8_t* destination, const uint8_t* source, int32_t width,
                          int32_t height, int32_t rowOrder) {
  Convert<4, false>(destination, source, width, height, rowOrder);
}

void Yuy2ToRgb32MirroredReference(uint8_t* destination, const uint8_t* source, int32_t width,
                                  int32_t height, int32_t rowOrder) {
  Convert<4, true>(destination, source, width, height, rowOrder);
}

/*
 * A scalar model of the SIMD inverse DCT, step for step. InverseDctReference runs the row pass in
 * place on each row, with 32-bit sums that wrap like the vector lanes and results that saturate to
 * 16 bits like packs. It then feeds each column to the column pass, whose saturating 16-bit adds
 * and high-half multiplies match the vector instructions. The coefficients are left holding the
 * row-pass results.
 */
#include "idct_constants.h"
#include "idct_sse2.h"

namespace {

int16_t Saturate(int32_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}
int16_t Add(int16_t a, int16_t b) { return Saturate(int32_t{a} + b); }
int16_t Sub(int16_t a, int16_t b) { return Saturate(int32_t{a} - b); }
// Keeps the upper 16 bits of the 32-bit product, as pmulhw does: MulHigh(100, kIdctT1) = 1303600
// >> 16 = 19.
int16_t MulHigh(int16_t a, int16_t t) { return static_cast<int16_t>((int32_t{a} * t) >> 16); }

// The SIMD row pass adds 32-bit lanes with wrap-around; so does this.
void RowPass(int16_t* x, int32_t group) {
  const int32_t* c = kIdctRowConstants[group];
  const int32_t c4 = c[0], c2 = c[1], c6 = c[2], c1 = c[3], c3 = c[4], c5 = c[5], c7 = c[6];
  // Summing as uint32 wraps instead of overflowing a signed int; each product alone fits, being at
  // most about 31521 * 32768.
  auto sum = [](int32_t a, int32_t b, int32_t cc, int32_t d) {
    return static_cast<uint32_t>(a) + static_cast<uint32_t>(b) + static_cast<uint32_t>(cc) +
           static_cast<uint32_t>(d);
  };
  uint32_t e[4], o[4];
  e[0] = sum(c4 * x[0], c2 * x[2], c4 * x[4], c6 * x[6]);
  e[1] = sum(c4 * x[0], c6 * x[2], -c4 * x[4], -c2 * x[6]);
  e[2] = sum(c4 * x[0], -c6 * x[2], -c4 * x[4], c2 * x[6]);
  e[3] = sum(c4 * x[0], -c2 * x[2], c4 * x[4], -c6 * x[6]);
  o[0] = sum(c1 * x[1], c3 * x[3], c5 * x[5], c7 * x[7]);
  o[1] = sum(c3 * x[1], -c7 * x[3], -c1 * x[5], -c5 * x[7]);
  o[2] = sum(c5 * x[1], -c1 * x[3], c7 * x[5], c3 * x[7]);
  o[3] = sum(c7 * x[1], -c5 * x[3], c3 * x[5], -c1 * x[7]);
  // e and o are complete before any write, so writing x[k] and x[7 - k] in place cannot disturb a
  // sum.
  for (int k = 0; k < 4; ++k) {
    const uint32_t rounded = e[k] + 1024u;
    x[k] = Saturate(static_cast<int32_t>(rounded + o[k]) >> 11);
    x[7 - k] = Saturate(static_cast<int32_t>(rounded - o[k]) >> 11);
  }
}

// Arithmetic shift by 6, a saturating add of 128, then the 0..255 clamp of the unsigned pack.
uint8_t ToByte(int16_t v) {
  const int16_t s = Add(static_cast<int16_t>(v >> 6), 128);
  return static_cast<uint8_t>(s < 0 ? 0 : (s > 255 ? 255 : s));
}

// One column: r[0..7] from the row pass, out[i * stride] the output rows.
void ColumnPass(const int16_t* r, uint8_t* out, int32_t stride) {
  // stride is 8 for a column of the block, and 1 when InverseDctDcOnly writes one column as
  // contiguous bytes.
  const int16_t p7 = Add(r[1], MulHigh(r[7], kIdctT1));
  const int16_t m1 = Sub(MulHigh(r[1], kIdctT1), r[7]);
  const int16_t p3 = Add(r[3], Add(MulHigh(r[5], kIdctT3), r[5]));
  const int16_t m5 = Sub(r[5], Add(MulHigh(r[3], kIdctT3), r[3]));
  int16_t b0 = Add(p7, p3);
  const int16_t u = Sub(p7, p3);
  const int16_t b3 = Add(m1, m5);
  const int16_t v = Add(Sub(m1, m5), 1);
  const int16_t w1 = Add(u, v);
  const int16_t w2 = Sub(u, v);
  const int16_t b1 = static_cast<int16_t>(Add(w1, MulHigh(w1, kIdctK4)) | 1);
  const int16_t b2 = static_cast<int16_t>(Add(w2, MulHigh(w2, kIdctK4)) | 1);
  b0 = Add(b0, 1);
  const int16_t a = Add(r[0], r[4]);
  const int16_t d = Sub(r[0], r[4]);
  const int16_t q = Add(r[2], MulHigh(r[6], kIdctT2));
  const int16_t n = Sub(MulHigh(r[2], kIdctT2), r[6]);
  const int16_t a0 = Add(Add(a, q), 32);
  const int16_t a3 = Add(Sub(a, q), 31);
  const int16_t a1 = Add(Add(d, n), 32);
  const int16_t a2 = Add(Sub(d, n), 31);
  out[0 * stride] = ToByte(Add(a0, b0));
  out[7 * stride] = ToByte(Sub(a0, b0));
  out[1 * stride] = ToByte(Add(a1, b1));
  out[6 * stride] = ToByte(Sub(a1, b1));
  out[2 * stride] = ToByte(Add(a2, b2));
  out[5 * stride] = ToByte(Sub(a2, b2));
  out[3 * stride] = ToByte(Add(a3, b3));
  out[4 * stride] = ToByte(Sub(a3, b3));
}

}  // namespace

void InverseDctReference(int16_t* coefficients, uint8_t* output) {
  // kIdctRowGroup gives each row its constant set in the order of kIdctRowPairs; for example, row
  // 5 uses group 3.
  for (int row = 0; row < 8; ++row) RowPass(coefficients + row * 8, kIdctRowGroup[row]);
  for (int col = 0; col < 8; ++col) {
    int16_t r[8];
    for (int i = 0; i < 8; ++i) r[i] = coefficients[i * 8 + col];
    ColumnPass(r, output + col, 8);
  }
}

// Rows 1 to 7 are zero, so their row pass is zero and every column of the block comes out the
// same. One column is computed with stride 1, and output row i is filled with column[i].
void InverseDctDcOnly(int16_t dc, uint8_t* output) {
  int16_t row0[8] = {dc, 0, 0, 0, 0, 0, 0, 0};
  RowPass(row0, 0);  // every entry of the row comes out equal
  const int16_t r[8] = {row0[0], 0, 0, 0, 0, 0, 0, 0};
  uint8_t column[8];
  ColumnPass(r, column, 1);
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) output[i * 8 + j] = column[i];
  }
}

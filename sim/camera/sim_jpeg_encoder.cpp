/*
 * Turns packed YUY2 into baseline JPEG bytes one MCU row at a time. Fixed tables are built once on
 * first use: canonical Huffman codes from the count and symbol tables, and the DCT basis.
 * AppendRow level-shifts each 8x8 block, transforms and quantises it (reusing the result when a
 * block repeats), then entropy-codes it through a BitWriter with DC prediction restarted for each
 * row. EncodeJpegFromYuy2 strings the header, rows and row ends into one file.
 */
#include "sim_jpeg_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qel::sim {
namespace {

// Maps each zigzag position to its natural-order index; Quantise reads coefficients through it and
// AppendHeader writes the quantisation tables through it.
const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Base luma table in natural order; ScaleQuant scales it by quality before any use.
const uint8_t kLumaQuant[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const uint8_t kChromaQuant[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// For each table, bits[i] counts the codes of length i + 1 and the values list the symbols in code
// order; BuildCodes and WriteDht read the same pair, so the codes emitted match the tables the
// header declares.
const uint8_t kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const uint8_t kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const uint8_t kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0,
    0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
    0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
    0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa};
const uint8_t kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const uint8_t kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71,
    0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0,
    0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26,
    0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
    0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
    0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa};

// Code and length indexed by symbol; a symbol that is not listed keeps length 0.
struct HuffCode {
  uint16_t code[256] = {};
  uint8_t size[256] = {};
};

// Canonical codes from the code-length counts and the symbol list.
HuffCode BuildCodes(const uint8_t bits[16], const uint8_t* values) {
  HuffCode h;
  // Codes of one length are consecutive, and moving to the next length doubles the next free code:
  // one code of length 2 and two of length 3 give 00, then 010 and 011.
  uint16_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < bits[len - 1]; ++i, ++k) {
      h.code[values[k]] = code++;
      h.size[values[k]] = static_cast<uint8_t>(len);
    }
    code = static_cast<uint16_t>(code << 1);
  }
  return h;
}

// Packs variable-length codes most significant bit first into whole bytes, keeping fewer than 8
// pending bits between calls.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}
  void Put(uint32_t bits, int count) {
    // Masking to count bits keeps the high bits of a negative value's two's complement out of the
    // stream.
    acc_ = (acc_ << count) | (bits & ((1u << count) - 1));
    n_ += count;
    while (n_ >= 8) {
      uint8_t b = static_cast<uint8_t>(acc_ >> (n_ - 8));
      out_->push_back(b);
      // A coded 0xFF is followed by 0x00 so a decoder does not take it for a marker.
      if (b == 0xFF) out_->push_back(0x00);  // byte stuffing
      n_ -= 8;
    }
    // Drops the bits already written, leaving only the n_ pending ones.
    acc_ &= (1u << n_) - 1;
  }
  void Flush() {
    // With 3 bits pending, five one bits complete the byte.
    if (n_ > 0) Put(0x7F, 8 - n_);  // pad with one bits
  }

 private:
  std::vector<uint8_t>* out_;
  uint32_t acc_ = 0;
  int n_ = 0;
};

void Put16(std::vector<uint8_t>& o, int v) {
  o.push_back(static_cast<uint8_t>(v >> 8));
  o.push_back(static_cast<uint8_t>(v));
}

// Quality 80 gives scale 40, so a base entry of 16 becomes (640 + 50) / 100 = 6; quality 25 gives
// scale 200 and 32. Entries stay in 1..255, so no divisor is zero and each fits a byte.
void ScaleQuant(const uint8_t base[64], int quality, uint8_t out[64]) {
  quality = std::clamp(quality, 1, 100);
  int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  for (int i = 0; i < 64; ++i) out[i] = static_cast<uint8_t>(std::clamp((base[i] * scale + 50) / 100, 1, 255));
}

// Orthonormal 8-point basis, c[u][x] = C(u) cos((2x+1)u pi / 16) with C(0) = sqrt(1/8) and 1/2
// otherwise; Forward applies it to the rows and then to the columns.
struct Dct {
  float c[8][8];
  Dct() {
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x)
        c[u][x] = static_cast<float>((u == 0 ? std::sqrt(0.125) : 0.5) *
                                     std::cos((2 * x + 1) * u * 3.14159265358979323846 / 16));
  }
  // Forward DCT of level-shifted samples into natural-order coefficients.
  void Forward(const float in[64], float out[64]) const {
    float tmp[64];
    for (int y = 0; y < 8; ++y)
      for (int u = 0; u < 8; ++u) {
        float s = 0;
        for (int x = 0; x < 8; ++x) s += c[u][x] * in[y * 8 + x];
        tmp[y * 8 + u] = s;
      }
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v) {
        float s = 0;
        for (int y = 0; y < 8; ++y) s += c[v][y] * tmp[y * 8 + u];
        // Index v * 8 + u puts the vertical frequency in the row, the natural order the
        // quantisation tables and kZigzag use.
        out[v * 8 + u] = s;
      }
  }
};

// The magnitude category: bits needed for |v|, 0 for 0, so 5 and -5 both give 3.
int BitLength(int v) {
  v = v < 0 ? -v : v;
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// Quantised coefficients in zigzag order of one block of samples.
void Quantise(const Dct& dct, const int16_t samples[64], const uint8_t q[64], int zz[64]) {
  float in[64], coef[64];
  // The level shift centres samples on zero so a mid-grey block has a DC coefficient near 0.
  for (int i = 0; i < 64; ++i) in[i] = samples[i] - 128.0f;
  dct.Forward(in, coef);
  for (int i = 0; i < 64; ++i) {
    int n = kZigzag[i];
    // Rounds to nearest; coefficients under half their step become 0 and lengthen the zero runs.
    zz[i] = static_cast<int>(std::lround(coef[n] / q[n]));
  }
}

// The last block of one quantisation table: the camera's picture repeats blocks along a row, and
// a repeat needs no transform.
struct BlockMemo {
  bool valid = false;
  int16_t samples[64];
  int zz[64];
  const int* For(const Dct& dct, const int16_t s[64], const uint8_t q[64]) {
    // The result is keyed on the samples alone, so AppendRow gives each memo one table; Cb and Cr
    // share one and recompute whenever their blocks differ.
    if (!valid || std::memcmp(samples, s, sizeof(samples)) != 0) {
      std::memcpy(samples, s, sizeof(samples));
      Quantise(dct, samples, q, zz);
      valid = true;
    }
    return zz;
  }
};

void CodeBlock(BitWriter& w, const int zz[64], int& prevDc, const HuffCode& dc,
               const HuffCode& ac) {
  // DC is coded as the difference from the previous block of the same component, carried along the
  // row by the caller's prevDc.
  int diff = zz[0] - prevDc;
  prevDc = zz[0];
  int len = BitLength(diff);
  w.Put(dc.code[len], dc.size[len]);
  // Negative values go out as value - 1 in len bits: -3 has len 2 and sends 00, +3 sends 11, so
  // the leading bit tells the sign.
  if (len) w.Put(diff < 0 ? static_cast<uint32_t>(diff - 1) : static_cast<uint32_t>(diff), len);
  int run = 0;
  for (int i = 1; i < 64; ++i) {
    if (zz[i] == 0) {
      ++run;
      continue;
    }
    // Runs longer than 15 are broken with ZRL (sixteen zeros): a run of 20 gives one ZRL, then
    // symbol (4 << 4) | size.
    while (run > 15) {
      w.Put(ac.code[0xF0], ac.size[0xF0]);
      run -= 16;
    }
    int l = BitLength(zz[i]);
    // High nibble the zero run, low nibble the magnitude category.
    int sym = (run << 4) | l;
    w.Put(ac.code[sym], ac.size[sym]);
    w.Put(zz[i] < 0 ? static_cast<uint32_t>(zz[i] - 1) : static_cast<uint32_t>(zz[i]), l);
    run = 0;
  }
  // Trailing zeros end with EOB; a block whose last coefficient is nonzero needs none.
  if (run > 0) w.Put(ac.code[0x00], ac.size[0x00]);
}

void WriteDht(std::vector<uint8_t>& o, int cls, int id, const uint8_t bits[16], const uint8_t* values) {
  int n = 0;
  for (int i = 0; i < 16; ++i) n += bits[i];
  o.push_back(0xFF);
  o.push_back(0xC4);
  // The length counts itself (2), the class/id byte, the 16 counts and the n symbols; class 0 is
  // DC, 1 is AC.
  Put16(o, 2 + 1 + 16 + n);
  o.push_back(static_cast<uint8_t>((cls << 4) | id));
  o.insert(o.end(), bits, bits + 16);
  o.insert(o.end(), values, values + n);
}

// Built once on first call and shared by every encoder.
const HuffCode& DcLuma() {
  static const HuffCode h = BuildCodes(kDcLumaBits, kDcValues);
  return h;
}
const HuffCode& AcLuma() {
  static const HuffCode h = BuildCodes(kAcLumaBits, kAcLumaValues);
  return h;
}
const HuffCode& DcChroma() {
  static const HuffCode h = BuildCodes(kDcChromaBits, kDcValues);
  return h;
}
const HuffCode& AcChroma() {
  static const HuffCode h = BuildCodes(kAcChromaBits, kAcChromaValues);
  return h;
}
const Dct& Transform() {
  static const Dct dct;
  return dct;
}

}  // namespace

JpegRowEncoder::JpegRowEncoder(int width, int height, int quality)
    : width_(width), height_(height) {
  // Out-of-range sizes zero both dimensions, so Valid fails and AppendHeader and AppendRow write
  // nothing.
  if (width < 2 || height < 1 || width > 65535 || height > 65535) width_ = height_ = 0;
  ScaleQuant(kLumaQuant, quality, luma_);
  ScaleQuant(kChromaQuant, quality, chroma_);
}

void JpegRowEncoder::AppendHeader(const std::string& comment, std::vector<uint8_t>* out) const {
  std::vector<uint8_t>& o = *out;
  if (!Valid()) return;
  o.push_back(0xFF);
  o.push_back(0xD8);  // SOI
  static const uint8_t kJfif[] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01,
                                  0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
  o.insert(o.end(), kJfif, kJfif + sizeof(kJfif));
  // The length field is 16 bits and counts its own two bytes; a comment of 65000 bytes or more is
  // dropped, not cut.
  if (!comment.empty() && comment.size() < 65000) {
    o.push_back(0xFF);
    o.push_back(0xFE);
    Put16(o, static_cast<int>(comment.size()) + 2);
    o.insert(o.end(), comment.begin(), comment.end());
  }
  for (int t = 0; t < 2; ++t) {
    o.push_back(0xFF);
    o.push_back(0xDB);
    // 67 = 2 length bytes + 1 table id + 64 entries; table 0 is luma, table 1 chroma.
    Put16(o, 67);
    o.push_back(static_cast<uint8_t>(t));
    const uint8_t* q = t == 0 ? luma_ : chroma_;
    for (int i = 0; i < 64; ++i) o.push_back(q[kZigzag[i]]);
  }
  // SOF0: baseline, 8-bit, Y sampled 2x1, Cb and Cr 1x1.
  o.push_back(0xFF);
  o.push_back(0xC0);
  // 17 = 2 length + precision + 2 height + 2 width + component count + 3 components of 3 bytes.
  Put16(o, 17);
  o.push_back(8);
  Put16(o, height_);
  Put16(o, width_);
  o.push_back(3);
  static const uint8_t kComps[] = {1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1};
  o.insert(o.end(), kComps, kComps + sizeof(kComps));
  WriteDht(o, 0, 0, kDcLumaBits, kDcValues);
  WriteDht(o, 1, 0, kAcLumaBits, kAcLumaValues);
  WriteDht(o, 0, 1, kDcChromaBits, kDcValues);
  WriteDht(o, 1, 1, kAcChromaBits, kAcChromaValues);
  // DRI: one MCU row per restart interval.
  o.push_back(0xFF);
  o.push_back(0xDD);
  Put16(o, 4);
  // The interval equals the MCUs in a row, so each row ends on a restart boundary where a decoder
  // resets DC prediction, which is what lets rows be coded separately.
  Put16(o, McusPerRow());
  static const uint8_t kSos[] = {0xFF, 0xDA, 0x00, 0x0C, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
  // The entropy-coded rows follow this scan header directly.
  o.insert(o.end(), kSos, kSos + sizeof(kSos));
}

void JpegRowEncoder::AppendRow(const uint8_t* yuy2, int row, std::vector<uint8_t>* out) const {
  // A null image or a row out of range yields no bytes, not even padding.
  if (!Valid() || !yuy2 || row < 0 || row >= Rows()) return;
  const HuffCode &dcL = DcLuma(), &acL = AcLuma(), &dcC = DcChroma(), &acC = AcChroma();
  const Dct& dct = Transform();
  const size_t stride = static_cast<size_t>(width_) * 2;
  const int pairs = width_ / 2;
  // Samples outside the image repeat the last row and column.
  const uint8_t* lines[8];
  for (int y = 0; y < 8; ++y)
    lines[y] = yuy2 + static_cast<size_t>(std::min(row * 8 + y, height_ - 1)) * stride;
  BitWriter w(out);
  BlockMemo lumaMemo, chromaMemo;
  // Predictions start at zero for each row, matching the reset at each restart marker.
  int prevY = 0, prevCb = 0, prevCr = 0;
  int16_t blk[64];
  // Each 16x8 MCU codes two luma blocks, then Cb, then Cr, the order the frame header's component
  // list gives.
  for (int mx = 0; mx < width_; mx += 16) {
    for (int b = 0; b < 2; ++b) {
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          blk[y * 8 + x] = lines[y][static_cast<size_t>(std::min(mx + b * 8 + x, width_ - 1)) * 2];
      CodeBlock(w, lumaMemo.For(dct, blk, luma_), prevY, dcL, acL);
    }
    for (int c = 0; c < 2; ++c) {
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          blk[y * 8 + x] =
              lines[y][static_cast<size_t>(std::min(mx / 2 + x, pairs - 1)) * 4 + (c ? 3 : 1)];
      CodeBlock(w, chromaMemo.For(dct, blk, chroma_), c == 0 ? prevCb : prevCr, dcC, acC);
    }
  }
  // Padding finishes the last byte so the marker that follows starts on a byte boundary.
  w.Flush();
}

void JpegRowEncoder::AppendRowEnd(int row, std::vector<uint8_t>* out) const {
  out->push_back(0xFF);
  // Markers cycle RST0 to RST7 by row: with 10 rows, row 7 ends with RST7, row 8 with RST0 and row
  // 9 with EOI.
  out->push_back(row + 1 < Rows() ? static_cast<uint8_t>(0xD0 + (row & 7)) : 0xD9);
}

std::vector<uint8_t> EncodeJpegFromYuy2(const uint8_t* yuy2, int width, int height,
                                        const JpegOptions& options) {
  std::vector<uint8_t> o;
  const JpegRowEncoder encoder(width, height, options.quality);
  if (!yuy2 || !encoder.Valid()) return o;
  // The reserve is only a size guess; the vector grows as needed.
  o.reserve(static_cast<size_t>(width) * height / 2 + 1024);
  encoder.AppendHeader(options.comment, &o);
  for (int row = 0; row < encoder.Rows(); ++row) {
    encoder.AppendRow(yuy2, row, &o);
    encoder.AppendRowEnd(row, &o);
  }
  return o;
}

}  // namespace qel::sim

// Entropy data, restarts, line output and bounded reads of truncated frames.
#include <gtest/gtest.h>

#include <cstring>

#include "jpeg_rows.h"
#include "jpeg_tables.h"
#include "jpeg_test_support.h"

namespace {

using jpegtest::BitWriter;
using jpegtest::FrameBuilder;
using jpegtest::GuardedBuffer;

// A Huffman code, right-aligned in bits, with its length in bits.
struct Code {
  uint32_t bits;
  int length;
};

// Canonical code of a symbol in one of the built-in tables.
Code CodeFor(const uint8_t* counts, const uint8_t* symbols, uint8_t symbol) {
  // Canonical codes: counts[length] codes of each length are consecutive, and the next length
  // starts at the following value shifted left. For example, one code of length 2 and three of
  // length 3 give 00, then 010, 011 and 100.
  uint32_t code = 0;
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < counts[length]; ++i, ++index, ++code) {
      if (symbols[index] == symbol) return {code, length};
    }
    code <<= 1;
  }
  // A symbol missing from the table fails the test and gives a zero-length code, which writes
  // nothing.
  ADD_FAILURE() << "no code for " << int(symbol);
  return {0, 0};
}

// DC symbol 0 is a difference of size 0 with no extra bits. AC symbol 0x00 is end-of-block, so
// together they code a flat block.
const Code kDcLum0 = CodeFor(kJpegDcLuminanceCounts, kJpegDcLuminanceSymbols, 0);
const Code kDcChroma0 = CodeFor(kJpegDcChrominanceCounts, kJpegDcChrominanceSymbols, 0);
const Code kAcLumEob = CodeFor(kJpegAcLuminanceCounts, kJpegAcLuminanceSymbols, 0x00);
const Code kAcChromaEob = CodeFor(kJpegAcChrominanceCounts, kJpegAcChrominanceSymbols, 0x00);

void Put(BitWriter& w, Code c) { w.Put(c.bits, c.length); }

// Entropy data of one all-flat 4:4:4 MCU after its luminance block.
void FlatChroma(BitWriter& w) {
  // The two chroma blocks, Cb and Cr, each with DC difference 0 and an immediate end-of-block.
  for (int i = 0; i < 2; ++i) {
    Put(w, kDcChroma0);
    Put(w, kAcChromaEob);
  }
}

// A baseline frame with sampling 1x1, so each MCU is one luminance block plus FlatChroma. The
// value q goes into both quantisation tables.
std::vector<uint8_t> Frame444(int width, int height, const std::vector<uint8_t>& entropy,
                              uint8_t q = 1) {
  FrameBuilder b;
  b.Soi().Dqt(q, q).Sof(0xC0, width, height, {1, 1}).Sos().Bytes(entropy).Eoi();
  return b.data();
}

// Decodes only the first length bytes, through guarded buffers, into a destination filled with
// 0xEE so untouched bytes can be recognised.
int32_t Decode(JpegDecoder* d, const std::vector<uint8_t>& bytes, int32_t w, int32_t h,
               std::vector<uint8_t>* out = nullptr, size_t length = SIZE_MAX) {
  GuardedBuffer b(std::vector<uint8_t>(bytes.begin(),
                                       bytes.begin() + static_cast<long>(std::min(length, bytes.size()))));
  GuardedBuffer dst(static_cast<size_t>(w) * h * 2);
  std::memset(dst.data(), 0xEE, dst.size());
  const int32_t r = JpegDecodeFrame(b.data(), b.size(), d, dst.data(), &w, &h);
  if (out) out->assign(dst.data(), dst.data() + dst.size());
  return r;
}

class JpegEntropy : public ::testing::Test {
 protected:
  std::unique_ptr<JpegDecoder> d_ = jpegtest::MakeDecoder();
};

TEST_F(JpegEntropy, AcRunPastTheBlockEndIsRefused) {
  // 0xF0 is the zero run of sixteen (ZRL). In the high nibble of the other symbols is the zero run
  // before the coefficient, in the low nibble its bit size.
  const Code zrl = CodeFor(kJpegAcLuminanceCounts, kJpegAcLuminanceSymbols, 0xF0);
  const Code run15Size1 = CodeFor(kJpegAcLuminanceCounts, kJpegAcLuminanceSymbols, 0xF1);
  const Code run2Size1 = CodeFor(kJpegAcLuminanceCounts, kJpegAcLuminanceSymbols, 0x21);
  {
    BitWriter w;  // k: 1 -> 17 -> 33 -> 49, then 49 + 15 lies past 63
    Put(w, kDcLum0);
    for (int i = 0; i < 4; ++i) Put(w, zrl);
    // The frame is refused with the AC-run code, not decoded with coefficients written past the
    // block.
    EXPECT_EQ(1, Decode(d_.get(), Frame444(8, 8, w.Finish()), 8, 8));
    EXPECT_EQ(kJpegErrorAcRun, d_->error);
  }
  {
    BitWriter w;  // three ZRL to k = 49, run 15 then needs 64
    Put(w, kDcLum0);
    for (int i = 0; i < 3; ++i) Put(w, zrl);
    Put(w, run15Size1);
    // The one extra bit that gives the size-1 coefficient its value.
    w.Put(1, 1);
    EXPECT_EQ(1, Decode(d_.get(), Frame444(8, 8, w.Finish()), 8, 8));
    EXPECT_EQ(kJpegErrorAcRun, d_->error);
  }
  {
    BitWriter w;  // the same path ending exactly at 63 is fine: 49 + 14 ... via run 2 size 1
    Put(w, kDcLum0);
    for (int i = 0; i < 3; ++i) Put(w, zrl);  // k = 49
    for (int i = 0; i < 4; ++i) {             // 49+2=51, 54, 57, 60
      Put(w, run2Size1);
      w.Put(1, 1);
    }
    Put(w, run2Size1);  // 61 + 2 = 63
    w.Put(1, 1);
    // The luminance block is full, so no end-of-block follows it; the flat chroma completes the
    // MCU so the whole frame decodes.
    FlatChroma(w);
    EXPECT_EQ(0, Decode(d_.get(), Frame444(8, 8, w.Finish()), 8, 8));
  }
}

// Restart markers D0, D1, D3: the third is out of sequence.
TEST_F(JpegEntropy, RestartMarkersOutOfSequenceAreRefused) {
  jpegtest::EncodeOptions o;
  o.width = 64;
  o.height = 64;
  // At 4:2:0 an MCU covers 16x16 pixels, so a 64x64 frame has 4 MCUs per row and 4 rows.
  o.sampling = {2, 2};
  o.restartInterval = 4;  // one MCU row per interval
  auto jpeg = jpegtest::EncodeJpeg(o);
  std::vector<uint8_t> good;
  ASSERT_EQ(0, Decode(d_.get(), jpeg, 64, 64, &good));
  const size_t sos = jpegtest::FindScan(jpeg);
  int seen = 0;
  for (size_t i = sos; i + 1 < jpeg.size(); ++i) {
    // Markers come after rows 1, 2 and 3 and count D0, D1, D2, so the third is rewritten from D2
    // to D3.
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7 && ++seen == 3) {
      ASSERT_EQ(0xD2, jpeg[i + 1]);
      jpeg[i + 1] = 0xD3;
      break;
    }
  }
  ASSERT_EQ(3, seen);
  std::vector<uint8_t> out;
  EXPECT_EQ(1, Decode(d_.get(), jpeg, 64, 64, &out));
  EXPECT_EQ(kJpegErrorRestart, d_->error);
  // The three MCU rows before the bad marker came out; the rest is left as it was.
  EXPECT_TRUE(std::equal(good.begin(), good.begin() + 64 * 2 * 48, out.begin()));
  // The last MCU row, 16 lines, keeps the 0xEE fill.
  EXPECT_EQ(std::vector<uint8_t>(64 * 2 * 16, 0xEE), std::vector<uint8_t>(out.begin() + 64 * 2 * 48, out.end()));
}

TEST_F(JpegEntropy, MissingRestartMarkerIsRefused) {
  jpegtest::EncodeOptions o;
  o.width = 64;
  o.height = 16;
  o.restartInterval = 2;
  auto jpeg = jpegtest::EncodeJpeg(o);
  for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
    // Each D0 marker becomes D9, so the first restart marker the decoder expects is never there.
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xD0) jpeg[i + 1] = 0xD9;
  }
  EXPECT_EQ(1, Decode(d_.get(), jpeg, 64, 16));
  EXPECT_EQ(kJpegErrorRestart, d_->error);
}

// Every prefix of a frame is read within its length: refused while the headers are cut, decoded
// to its end (flat past the cut) when only entropy data is missing, refused with the data-end code
// when a restart marker is cut off.
TEST_F(JpegEntropy, TruncatedFramesAreNeverOverRead) {
  // Once without restart markers and once with an interval of 3 MCUs.
  for (int restart : {0, 3}) {
    jpegtest::EncodeOptions o;
    o.width = 40;
    o.height = 24;
    o.sampling = {2, 2};
    o.restartInterval = restart;
    const auto jpeg = jpegtest::EncodeJpeg(o);
    // Offset of the first entropy-coded byte, after the scan header.
    const size_t scanData = jpegtest::FindScan(jpeg) + jpegtest::kScanHeaderBytes;
    size_t lastRestart = 0;
    // Ends at the offset of the 0xFF of the last restart marker, or 0 when there is none.
    for (size_t i = scanData; i + 1 < jpeg.size(); ++i) {
      if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) lastRestart = i;
    }
    for (size_t length = 0; length <= jpeg.size(); ++length) {
      SCOPED_TRACE(testing::Message() << "restart " << restart << " length " << length);
      GuardedBuffer b(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(length)));
      int32_t w = 40, h = 24;
      // Checks the same prefix the decode reads. Only the middle branch below looks at its result.
      const int32_t check = JpegCheckHeader(b.data(), b.size(), d_.get(), &w, &h);
      const int32_t decode = Decode(d_.get(), jpeg, 40, 24, nullptr, length);
      if (length < scanData) {
        EXPECT_EQ(1, decode);
        EXPECT_TRUE(d_->error == kJpegErrorDataEnd || d_->error == kJpegErrorNoSoi) << d_->error;
      } else if (restart == 0 || length > lastRestart + 1) {
        EXPECT_EQ(0, check);
        EXPECT_EQ(0, decode) << d_->error;
      } else {
        // The cut falls before or inside a restart marker the decoder still needs, so it refuses
        // with the data-end code.
        EXPECT_EQ(1, decode);
        EXPECT_EQ(kJpegErrorDataEnd, d_->error);
      }
    }
  }
}

// The largest DC differences in every block of the largest frame, with the largest quantiser:
// the prediction and its product wrap instead of overflowing.
TEST_F(JpegEntropy, HostileDcDifferencesWrap) {
  // DC symbol 11 followed by 0x7FF: the largest positive difference, 2047, in every block.
  const Code dc11 = CodeFor(kJpegDcLuminanceCounts, kJpegDcLuminanceSymbols, 11);
  BitWriter w;
  // At 4:4:4 each MCU is one 8x8 luminance block: 324 * 243 = 78732 MCUs. The DC prediction
  // therefore grows by 2047 that many times.
  const int mcus = (2592 / 8) * (1944 / 8);
  for (int i = 0; i < mcus; ++i) {
    Put(w, dc11);
    w.Put(0x7FF, 11);
    Put(w, kAcLumEob);
    FlatChroma(w);
  }
  // A quantiser of 255 in both tables multiplies the already wrapped prediction.
  EXPECT_EQ(0, Decode(d_.get(), Frame444(2592, 1944, w.Finish(), 255), 2592, 1944));
}

TEST_F(JpegEntropy, MissingEntropyDataDecodesFlat) {
  std::vector<uint8_t> out;
  // With no coefficients every block is flat, so all luminance and chroma bytes come out at 128.
  EXPECT_EQ(0, Decode(d_.get(), jpegtest::FlatFrame(34, 10, {2, 2}), 34, 10, &out));
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(128, out[i]) << i;
}

TEST_F(JpegEntropy, LinesComeOutOneByOne) {
  jpegtest::EncodeOptions o;
  o.width = 640;
  o.height = 480;
  const auto jpeg = jpegtest::EncodeJpeg(o);
  GuardedBuffer b(jpeg);
  const uint8_t* line = nullptr;
  int32_t bytes = 0;
  int32_t w = 640, h = 480;
  // JpegDecodeRow gives -1 before a header has been checked and decoding begun, 0 for each line it
  // hands out, and 1 once all lines are out.
  EXPECT_EQ(-1, JpegDecodeRow(d_.get(), &line, &bytes));
  ASSERT_EQ(0, JpegCheckHeader(b.data(), b.size(), d_.get(), &w, &h));
  EXPECT_EQ(-1, JpegDecodeRow(d_.get(), &line, &bytes));  // not begun
  ASSERT_EQ(0, JpegBeginDecoding(d_.get()));
  EXPECT_EQ(0, JpegBeginDecoding(d_.get()));  // a second call redoes nothing
  std::vector<uint8_t> lines;
  int count = 0;
  while (JpegDecodeRow(d_.get(), &line, &bytes) == 0) {
    // 640 pixels at two bytes each.
    ASSERT_EQ(1280, bytes);
    lines.insert(lines.end(), line, line + bytes);
    ++count;
  }
  EXPECT_EQ(480, count);
  EXPECT_EQ(1, JpegDecodeRow(d_.get(), &line, &bytes));
  std::vector<uint8_t> frame;
  ASSERT_EQ(0, Decode(d_.get(), jpeg, 640, 480, &frame));
  // Line-by-line output must equal the whole-frame decode.
  EXPECT_EQ(frame, lines);
}

TEST_F(JpegEntropy, MisalignedDestinationGetsExactBytes) {
  jpegtest::EncodeOptions o;
  o.width = 50;
  o.height = 20;
  const auto jpeg = jpegtest::EncodeJpeg(o);
  std::vector<uint8_t> expected;
  ASSERT_EQ(0, Decode(d_.get(), jpeg, 50, 20, &expected));
  // Offsets 0 to 15 cover every alignment a 16-byte vector store could meet. The 0x5A guard bytes
  // on both sides must stay unchanged.
  for (size_t offset = 0; offset < 16; ++offset) {
    std::vector<uint8_t> dst(expected.size() + 32, 0x5A);
    int32_t w = 50, h = 20;
    ASSERT_EQ(0, JpegDecodeFrame(jpeg.data(), jpeg.size(), d_.get(), dst.data() + offset, &w, &h));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dst.begin() + static_cast<long>(offset)));
    for (size_t i = 0; i < offset; ++i) EXPECT_EQ(0x5A, dst[i]);
    for (size_t i = offset + expected.size(); i < dst.size(); ++i) EXPECT_EQ(0x5A, dst[i]);
  }
}

// Conversion rules of the four layouts, on hand-made sample blocks.
class JpegConvert : public JpegEntropy {
 protected:
  // Writes one row of an 8x8 sample block, which is stored row by row, 8 bytes per row.
  void Fill(int block, int row, std::initializer_list<uint8_t> values) {
    std::copy(values.begin(), values.end(), d_->sampleBlocks[block] + row * 8);
  }
};

// Type 1 has as many chroma samples as pixels, so each output pair averages two chroma samples,
// rounding down: (0 + 255) / 2 gives 127 and (1 + 2) / 2 gives 1. The output order is Y0 U Y1 V.
TEST_F(JpegConvert, FullChromaPairsAreAveragedWithTruncation) {
  d_->samplingType = 1;
  d_->frameMcusPerRow = 1;
  Fill(0, 0, {10, 11, 12, 13, 14, 15, 16, 17});
  Fill(1, 0, {100, 101, 0, 255, 254, 255, 7, 7});
  Fill(2, 0, {101, 100, 255, 255, 1, 2, 9, 8});
  JpegConvertLines(d_.get(), 0);
  const uint8_t expected[16] = {10, 100, 11, 100, 12, 127, 13, 255, 14, 254, 15, 1, 16, 7, 17, 8};
  EXPECT_EQ(0, std::memcmp(expected, d_->lineA, 16));
}

// Type 2: blocks 0 and 1 are the left and right luminance blocks and blocks 2 and 3 the chroma.
// Each chroma sample serves two pixels and is copied as it is.
TEST_F(JpegConvert, HalfWidthChromaIsCopied) {
  d_->samplingType = 2;
  d_->frameMcusPerRow = 1;
  Fill(0, 3, {0, 1, 2, 3, 4, 5, 6, 7});
  Fill(1, 3, {8, 9, 10, 11, 12, 13, 14, 15});
  Fill(2, 3, {50, 51, 52, 53, 54, 55, 56, 57});
  Fill(3, 3, {60, 61, 62, 63, 64, 65, 66, 67});
  JpegConvertLines(d_.get(), 3);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(2 * i, d_->lineA[4 * i]);
    EXPECT_EQ(50 + i, d_->lineA[4 * i + 1]);
    EXPECT_EQ(2 * i + 1, d_->lineA[4 * i + 2]);
    EXPECT_EQ(60 + i, d_->lineA[4 * i + 3]);
  }
}

TEST_F(JpegConvert, QuarterChromaServesTwoLines) {
  d_->samplingType = 4;
  d_->frameMcusPerRow = 1;
  Fill(2, 2, {20, 21, 22, 23, 24, 25, 26, 27});  // Y2 row 2: line 10
  Fill(3, 3, {30, 31, 32, 33, 34, 35, 36, 37});  // Y3 row 3: line 11, right half
  Fill(4, 5, {40, 41, 42, 43, 44, 45, 46, 47});  // chroma line 5 serves lines 10 and 11
  Fill(5, 5, {70, 71, 72, 73, 74, 75, 76, 77});
  JpegConvertLines(d_.get(), 10);
  EXPECT_EQ(20, d_->lineA[0]);
  EXPECT_EQ(40, d_->lineA[1]);
  EXPECT_EQ(70, d_->lineA[3]);
  // Byte 16 of lineB is pixel 8, the first one of the right block Y3. Its chroma is column 4 of
  // the chroma row.
  EXPECT_EQ(30, d_->lineB[16]);
  EXPECT_EQ(44, d_->lineB[17]);
  EXPECT_EQ(74, d_->lineB[19]);
}

}  // namespace

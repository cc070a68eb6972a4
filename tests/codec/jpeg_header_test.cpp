// Header parsing: the error codes of crafted frames, the header check, and the mended refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "jpeg_test_support.h"

namespace {

using jpegtest::FrameBuilder;
using jpegtest::GuardedBuffer;
using jpegtest::Sampling;

// Checks bytes (through a guarded copy) against width x height; returns the check's result.
int32_t Check(JpegDecoder* d, const std::vector<uint8_t>& bytes, int32_t w, int32_t h) {
  // A guarded copy makes any read past the end of the bytes fail.
  GuardedBuffer b(bytes);
  return JpegCheckHeader(b.data(), b.size(), d, &w, &h);
}

// Decodes bytes through guarded buffers; returns the result and leaves the error in d.
int32_t Decode(JpegDecoder* d, const std::vector<uint8_t>& bytes, int32_t w, int32_t h,
               std::vector<uint8_t>* out = nullptr) {
  GuardedBuffer b(bytes);
  // Two bytes per pixel, filled with 0xEE so that bytes the decoder leaves alone can be told
  // apart.
  GuardedBuffer dst(static_cast<size_t>(w) * h * 2);
  std::memset(dst.data(), 0xEE, dst.size());
  const int32_t r = JpegDecodeFrame(b.data(), b.size(), d, dst.data(), &w, &h);
  if (out) out->assign(dst.data(), dst.data() + dst.size());
  return r;
}

// n copies of fill, for padding and segment payloads.
std::vector<uint8_t> Payload(size_t n, uint8_t fill) { return std::vector<uint8_t>(n, fill); }

class JpegHeader : public ::testing::Test {
 protected:
  std::unique_ptr<JpegDecoder> d_ = jpegtest::MakeDecoder();
};

TEST_F(JpegHeader, RealFrameIsAcceptedOnlyAtItsOwnSize) {
  jpegtest::EncodeOptions o;
  o.width = 640;
  o.height = 480;
  const auto jpeg = jpegtest::EncodeJpeg(o);
  EXPECT_EQ(0, Check(d_.get(), jpeg, 640, 480));
  // A wrong size gives 1, like a parse error, but leaves the error code at 0.
  EXPECT_EQ(1, Check(d_.get(), jpeg, 320, 240));
  EXPECT_EQ(0, d_->error);  // a size mismatch is no parse error
  EXPECT_EQ(1, Check(d_.get(), jpeg, 640, 481));
}

TEST_F(JpegHeader, DamagedEntropyDataPassesTheCheck) {
  auto jpeg = jpegtest::EncodeJpeg({});
  // Overwrites the 38 bytes before the closing marker with 0xFF. The check never reads entropy
  // data, so it still passes.
  for (size_t i = jpeg.size() - 40; i < jpeg.size() - 2; ++i) jpeg[i] = 0xFF;
  EXPECT_EQ(0, Check(d_.get(), jpeg, 64, 64));
}

struct CraftedCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int32_t error;
};

std::vector<CraftedCase> CraftedCases() {
  std::vector<CraftedCase> cases;
  // Keeps the builder's bytes at the time of the call, so each case is a finished frame.
  auto add = [&](const char* name, const FrameBuilder& b, int32_t error) {
    cases.push_back({name, b.data(), error});
  };
  FrameBuilder b;
  add("Progressive", FrameBuilder().Soi().Dqt().Sof(0xC2, 64, 64), kJpegErrorFrameType);
  add("Lossless", FrameBuilder().Soi().Sof(0xC3, 64, 64), kJpegErrorFrameType);
  add("ArithmeticFrame", FrameBuilder().Soi().Sof(0xC9, 64, 64), kJpegErrorArithmetic);
  add("ArithmeticSof10", FrameBuilder().Soi().Sof(0xCA, 64, 64), kJpegErrorFrameType);
  add("Dac", FrameBuilder().Soi().Segment(0xCC, {0, 0}).Sof(0xC0, 64, 64), kJpegErrorArithmetic);
  add("Tem", FrameBuilder().Soi().Bytes({0xFF, 0x01}).Sof(0xC0, 64, 64), kJpegErrorMarker);
  add("Jpg", FrameBuilder().Soi().Bytes({0xFF, 0xC8}).Sof(0xC0, 64, 64), kJpegErrorMarker);
  add("RstBeforeFrame", FrameBuilder().Soi().Bytes({0xFF, 0xD3}).Sof(0xC0, 64, 64),
      kJpegErrorMarker);
  add("SosBeforeFrame", FrameBuilder().Soi().Sos().Sof(0xC0, 64, 64), kJpegErrorFrameType);
  add("EoiBeforeFrame", FrameBuilder().Soi().Eoi().Sof(0xC0, 64, 64), kJpegErrorFrameType);
  add("SecondSoi", FrameBuilder().Soi().Soi().Sof(0xC0, 64, 64), kJpegErrorFrameType);
  // One component: only three-component frames are taken.
  add("Grey", FrameBuilder().Soi().Segment(0xC0, {8, 0, 64, 0, 64, 1, 1, 0x11, 0}),
      kJpegErrorComponentCount);
  // A precision of 12 under SOF1 is refused, while SOF1 at precision 8 passes (see
  // LargestFramePasses).
  add("Precision12", FrameBuilder().Soi().Segment(0xC1, {12, 0, 64, 0, 64, 3, 1, 0x21, 0, 2, 0x11,
                                                         1, 3, 0x11, 1}),
      kJpegErrorPrecision);
  add("HeightZero", FrameBuilder().Soi().Sof(0xC0, 64, 0), kJpegErrorHeight);
  // 1944 is the largest height that passes (see LargestFramePasses), so 1945 is refused.
  add("Height1945", FrameBuilder().Soi().Sof(0xC0, 64, 1945), kJpegErrorHeight);
  add("WidthZero", FrameBuilder().Soi().Sof(0xC0, 0, 64), kJpegErrorWidth);
  // 2592 is the largest width that passes, so 2593 is refused.
  add("Width2593", FrameBuilder().Soi().Sof(0xC0, 2593, 64), kJpegErrorWidth);
  // The 16-byte payload gives a length of 18, one more than the 17 that three components need (2 +
  // 6 + 3 * 3).
  add("FrameLength18", FrameBuilder().Soi().Segment(0xC0, {8, 0, 64, 0, 64, 3, 1, 0x21, 0, 2, 0x11,
                                                           1, 3, 0x11, 1, 0}),
      kJpegErrorFrameLength);
  // A length of 1 is less than the two bytes of the length field itself.
  add("SegmentLength1", FrameBuilder().Soi().Bytes({0xFF, 0xE1, 0, 1}).Sof(0xC0, 64, 64),
      kJpegErrorSegmentLength);
  // The three payload bytes give a length of 5, where a restart interval segment is always 4.
  add("DriLength5", FrameBuilder().Soi().Segment(0xDD, {0, 1, 0}).Sof(0xC0, 64, 64),
      kJpegErrorDriLength);
  add("DqtLength1", FrameBuilder().Soi().Bytes({0xFF, 0xDB, 0, 1}).Sof(0xC0, 64, 64),
      kJpegErrorDqtLength);
  {
    // Table identifier 2: only tables 0 and 1 are accepted.
    std::vector<uint8_t> p = {0x02};
    p.insert(p.end(), 64, 1);
    add("DqtTable2", FrameBuilder().Soi().Segment(0xDB, p).Sof(0xC0, 64, 64), kJpegErrorDqtTable);
    // An 8-bit table with 30 of its 64 entries.
    std::vector<uint8_t> shortTable = {0x00};
    shortTable.insert(shortTable.end(), 30, 1);
    add("DqtShort", FrameBuilder().Soi().Segment(0xDB, shortTable).Sof(0xC0, 64, 64),
        kJpegErrorDqtShort);
    // The high nibble 1 marks 16-bit entries, so 64 bytes is half of what the table needs.
    std::vector<uint8_t> wide = {0x10};
    wide.insert(wide.end(), 64, 1);  // a 16-bit table needs 128 bytes
    add("DqtShort16Bit", FrameBuilder().Soi().Segment(0xDB, wide).Sof(0xC0, 64, 64),
        kJpegErrorDqtShort);
  }
  // The start marker lies 600 bytes in, past the part that is searched.
  add("NoSoi", FrameBuilder().Bytes(Payload(600, 0x11)).Soi().Sof(0xC0, 64, 64), kJpegErrorNoSoi);
  // Bytes after SOI must begin with 0xFF; 0x12 does not.
  add("SoiNotFollowedByMarker",
      FrameBuilder().Bytes(Payload(10, 0x11)).Soi().Bytes({0x12}).Sof(0xC0, 64, 64),
      kJpegErrorNoSoi);
  // A single 0xFF: too short to hold a start marker.
  add("Tiny", FrameBuilder().Bytes({0xFF}), kJpegErrorNoSoi);
  // The trailing arguments set a quantiser selector of 2; only tables 0 and 1 exist.
  add("QuantSelector2", FrameBuilder().Soi().Sof(0xC0, 64, 64, {2, 1}, 2, 1),
      kJpegErrorQuantSelector);
  add("QuantSelectorChroma2", FrameBuilder().Soi().Sof(0xC0, 64, 64, {2, 1}, 0, 2),
      kJpegErrorQuantSelector);
  return cases;
}

TEST_F(JpegHeader, CraftedHeadersGiveTheirErrorCodes) {
  for (const CraftedCase& c : CraftedCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(1, Check(d_.get(), c.bytes, 64, 64));
    EXPECT_EQ(c.error, d_->error);
    // The decode refuses the same frames before writing a pixel.
    std::vector<uint8_t> out;
    // The decode refuses the same frames before writing a pixel.
    EXPECT_EQ(1, Decode(d_.get(), c.bytes, 64, 64, &out));
    EXPECT_EQ(c.error, d_->error);
    EXPECT_EQ(std::vector<uint8_t>(out.size(), 0xEE), out);
  }
}

TEST_F(JpegHeader, ProgressiveFrameSetsTheProgressiveFlag) {
  // The check refuses a progressive frame but still sets the flag, and the next frame clears it.
  Check(d_.get(), FrameBuilder().Soi().Sof(0xC2, 64, 64).data(), 64, 64);
  EXPECT_EQ(1, d_->progressive);
  Check(d_.get(), jpegtest::FlatFrame(64, 64), 64, 64);
  EXPECT_EQ(0, d_->progressive);
}

TEST_F(JpegHeader, LargestFramePasses) {
  EXPECT_EQ(0, Check(d_.get(), FrameBuilder().Soi().Sof(0xC0, 2592, 1944).data(), 2592, 1944));
  // SOF1 (extended sequential) at 8-bit precision and the smallest size of 1x1 is accepted.
  EXPECT_EQ(0, Check(d_.get(), FrameBuilder().Soi().Sof(0xC1, 1, 1).data(), 1, 1));
}

TEST_F(JpegHeader, SoiMayFollowAFewBytes) {
  FrameBuilder b;
  // 500 zeros, then a fill 0xFF before the 0xFF 0xD8 pair.
  b.Bytes(Payload(500, 0x00)).Bytes({0xFF}).Soi().Dqt().Sof(0xC0, 64, 64).Sos().Eoi();
  EXPECT_EQ(0, Check(d_.get(), b.data(), 64, 64));
  EXPECT_EQ(0, Decode(d_.get(), b.data(), 64, 64));
  // 0xFF 0xD8 must lie within the first 513 bytes.
  FrameBuilder late;
  // Here the 0xFF is at offset 512, so 0xD8 is byte 514, one past the limit.
  late.Bytes(Payload(512, 0x00)).Soi().Sof(0xC0, 64, 64);
  EXPECT_EQ(1, Check(d_.get(), late.data(), 64, 64));
  EXPECT_EQ(kJpegErrorNoSoi, d_->error);
}

TEST_F(JpegHeader, FrameWithoutScanIsRefusedWhenDecoding) {
  FrameBuilder b;
  b.Soi().Dqt().Sof(0xC0, 16, 8).Eoi();
  // The check stops after the frame header, so a missing scan only shows when decoding.
  EXPECT_EQ(0, Check(d_.get(), b.data(), 16, 8));
  EXPECT_EQ(1, Decode(d_.get(), b.data(), 16, 8));
  EXPECT_EQ(kJpegErrorMarker, d_->error);
  FrameBuilder app;
  // A scan header with no entropy data after it decodes flat.
  app.Soi().Dqt().Sof(0xC0, 16, 8).Segment(0xE1, {1, 2}).Sos();
  EXPECT_EQ(0, Decode(d_.get(), app.data(), 16, 8));  // segments between frame and scan are fine
  FrameBuilder other;
  // A second frame header where the scan should start.
  other.Soi().Dqt().Sof(0xC0, 16, 8).Sof(0xC0, 16, 8);
  EXPECT_EQ(1, Decode(d_.get(), other.data(), 16, 8));
  EXPECT_EQ(kJpegErrorMarker, d_->error);
}

TEST_F(JpegHeader, ScanHeaderErrors) {
  const struct {
    const char* name;
    std::vector<uint8_t> sos;
    int32_t error;
  } cases[] = {
      {"LengthNotMatchingCount", {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0, 0}, kJpegErrorScanLength},
      {"FourComponents", {4, 1, 0, 2, 0x11, 3, 0x11, 3, 0x11, 0, 63, 0}, kJpegErrorScanLength},
      {"NoComponent", {0, 0, 63, 0}, kJpegErrorScanLength},
      {"UnknownIdentifier", {3, 1, 0x00, 9, 0x11, 3, 0x11, 0, 63, 0}, kJpegErrorScanComponent},
      {"DcSelector2", {3, 1, 0x20, 2, 0x11, 3, 0x11, 0, 63, 0}, kJpegErrorHuffmanSelector},
      {"AcSelector2", {3, 1, 0x00, 2, 0x13, 3, 0x11, 0, 63, 0}, kJpegErrorHuffmanSelector},
      {"OneComponent", {1, 1, 0x00, 0, 63, 0}, kJpegErrorScanLayout},
      {"RepeatedComponent", {3, 1, 0x00, 1, 0x00, 1, 0x00, 0, 63, 0}, kJpegErrorScanLayout},
      {"ReorderedComponents", {3, 3, 0x11, 2, 0x11, 1, 0x00, 0, 63, 0}, kJpegErrorScanLayout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameBuilder b;
    b.Soi().Dqt().Sof(0xC0, 32, 16, {2, 2}).Segment(0xDA, c.sos).Eoi();
    // The check passes because it never reaches the scan header.
    EXPECT_EQ(0, Check(d_.get(), b.data(), 32, 16));  // the check stops at the frame header
    EXPECT_EQ(1, Decode(d_.get(), b.data(), 32, 16));
    EXPECT_EQ(c.error, d_->error);
  }
}

// Each component entry is identifier, horizontal and vertical factors (high and low nibble), then
// the quantiser table.
TEST_F(JpegHeader, UnsupportedSamplingIsRefused) {
  const struct {
    std::vector<uint8_t> components;
  } cases[] = {
      {{1, 0x13, 0, 2, 0x11, 1, 3, 0x11, 1}},  // 1 x 3
      {{1, 0x31, 0, 2, 0x11, 1, 3, 0x11, 1}},  // 3 x 1
      {{1, 0x22, 0, 2, 0x21, 1, 3, 0x11, 1}},  // chroma 2 x 1: more blocks than the layout plans
      {{1, 0x22, 0, 2, 0x11, 1, 3, 0x22, 1}},  // chroma 2 x 2: would overflow the MCU block map
      {{1, 0x44, 0, 2, 0x44, 1, 3, 0x44, 1}},
      {{1, 0x21, 0, 2, 0x10, 1, 3, 0x01, 1}},  // zero factors
  };
  for (const auto& c : cases) {
    // Precision 8, height 16, width 32, three components.
    std::vector<uint8_t> sof = {8, 0, 16, 0, 32, 3};
    sof.insert(sof.end(), c.components.begin(), c.components.end());
    FrameBuilder b;
    b.Soi().Dqt().Segment(0xC0, sof).Sos().Eoi();
    EXPECT_EQ(0, Check(d_.get(), b.data(), 32, 16));
    EXPECT_EQ(1, Decode(d_.get(), b.data(), 32, 16));
    EXPECT_EQ(kJpegErrorSampling, d_->error);
  }
}

TEST_F(JpegHeader, DqtHoldingBothTablesLoadsBoth) {
  std::vector<uint8_t> p = {0x00};
  for (int i = 0; i < 64; ++i) p.push_back(static_cast<uint8_t>(i + 1));
  // Each 16-bit entry is written as 0x01 and the value, so only the value survives.
  p.push_back(0x11);  // table 1, 16-bit entries: the low byte is kept
  for (int i = 0; i < 64; ++i) {
    p.push_back(0x01);
    p.push_back(static_cast<uint8_t>(200 - i));
  }
  FrameBuilder b;
  b.Soi().Segment(0xDB, p).Sof(0xC0, 64, 64);
  // 2 length bytes + 1 + 64 + 1 + 128 = 196, which is p.size() + 2.
  ASSERT_EQ(64u + 1 + 128 + 1 + 2, p.size() + 2);
  EXPECT_EQ(0, Check(d_.get(), b.data(), 64, 64));
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(i + 1, d_->quantTables[0][i]);
    EXPECT_EQ(200 - i, d_->quantTables[1][i]);
  }
}

// A bad DQT segment is checked whole before any entry is stored: the tables in use stay intact.
TEST_F(JpegHeader, BadDqtSegmentLeavesTablesIntact) {
  // The tables as they stand before any of the bad segments is read.
  int16_t before[2][64];
  std::memcpy(before, d_->quantTables, sizeof(before));
  std::vector<uint8_t> firstGood = {0x00};
  firstGood.insert(firstGood.end(), 64, 99);
  std::vector<uint8_t> thenBadTable = firstGood;
  // A second table with identifier 3, after a first one that is valid on its own.
  thenBadTable.push_back(0x03);
  thenBadTable.insert(thenBadTable.end(), 64, 98);
  std::vector<uint8_t> thenShort = firstGood;
  // A second table with 10 of its 64 entries.
  thenShort.push_back(0x01);
  thenShort.insert(thenShort.end(), 10, 97);
  for (const auto& p : {thenBadTable, thenShort}) {
    FrameBuilder b;
    b.Soi().Segment(0xDB, p).Sof(0xC0, 64, 64);
    EXPECT_EQ(1, Check(d_.get(), b.data(), 64, 64));
    EXPECT_EQ(0, std::memcmp(before, d_->quantTables, sizeof(before)));
  }
  // Declared longer than the frame's data: refused, nothing stored.
  FrameBuilder cut;
  // The length 0x84 declares 132 bytes, but only the 2 length bytes and 65 more follow.
  cut.Soi().Bytes({0xFF, 0xDB, 0x00, 0x84, 0x00}).Bytes(Payload(64, 55));
  EXPECT_EQ(1, Check(d_.get(), cut.data(), 64, 64));
  EXPECT_EQ(kJpegErrorDataEnd, d_->error);
  EXPECT_EQ(0, std::memcmp(before, d_->quantTables, sizeof(before)));
}

TEST_F(JpegHeader, DqtTablesStayForLaterFrames) {
  FrameBuilder b;
  // Entry values 3 and 4, so later frames can be told apart from frames that loaded their own
  // tables.
  b.Soi().Dqt(3, 4).Sof(0xC0, 64, 64);
  EXPECT_EQ(0, Check(d_.get(), b.data(), 64, 64));
  FrameBuilder noDqt;
  noDqt.Soi().Sof(0xC0, 64, 64);
  EXPECT_EQ(0, Check(d_.get(), noDqt.data(), 64, 64));
  EXPECT_EQ(3, d_->quantTables[0][10]);
  EXPECT_EQ(4, d_->quantTables[1][63]);
}

TEST_F(JpegHeader, RestartIntervalLastsOneFrame) {
  FrameBuilder b;
  b.Soi().Segment(0xDD, {0x01, 0x02}).Sof(0xC0, 64, 64);
  EXPECT_EQ(0, Check(d_.get(), b.data(), 64, 64));
  // 0x01 0x02 read big-endian is 258. The next frame, having no restart interval segment, resets
  // it to 0.
  EXPECT_EQ(0x102, d_->restartInterval);
  EXPECT_EQ(0, Check(d_.get(), FrameBuilder().Soi().Sof(0xC0, 64, 64).data(), 64, 64));
  EXPECT_EQ(0, d_->restartInterval);
}

// Segments are skipped by their length: marker-like bytes inside them are never acted on.
TEST_F(JpegHeader, SegmentsAreSkippedByTheirLength) {
  // Marker-like pairs (progressive SOF, restart, arithmetic conditioning, DQT with a length)
  // copied into the payload every 23 bytes.
  std::vector<uint8_t> fake = {0xFF, 0xC2, 0xFF, 0xD0, 0xFF, 0xCC, 0xFF, 0xDB, 0x00, 0x02};
  // DHT, APP0, APP10, APP1 and COM segments.
  for (uint8_t marker : {0xC4, 0xE0, 0xEA, 0xE1, 0xFE}) {
    for (size_t length : {14u, 16u, 74u, 98u, 300u}) {
      std::vector<uint8_t> payload = Payload(length, 0x20);
      for (size_t i = 0; i + fake.size() <= payload.size(); i += 23) {
        std::copy(fake.begin(), fake.end(), payload.begin() + static_cast<long>(i));
      }
      FrameBuilder b;
      b.Soi().Segment(marker, payload).Dqt().Sof(0xC0, 32, 16).Sos().Eoi();
      SCOPED_TRACE(testing::Message() << "marker " << int(marker) << " length " << length);
      EXPECT_EQ(0, Check(d_.get(), b.data(), 32, 16));
      // The 0xFF 0xC2 inside the payload never sets the progressive flag.
      EXPECT_EQ(0, d_->progressive);
      EXPECT_EQ(0, Decode(d_.get(), b.data(), 32, 16));
    }
  }
}

// DHT contents are ignored: a real frame with a bogus table still decodes with the built-in ones.
TEST_F(JpegHeader, DhtSegmentsAreIgnored) {
  jpegtest::EncodeOptions o;
  o.width = 48;
  o.height = 32;
  const auto jpeg = jpegtest::EncodeJpeg(o);
  std::vector<uint8_t> expected;
  ASSERT_EQ(0, Decode(d_.get(), jpeg, 48, 32, &expected));
  // Table class and identifier 0, sixteen counts of 1, and sixteen 0xFF symbols: a table whose
  // shape parses but whose codes differ from the built-in ones.
  std::vector<uint8_t> dht = {0x00};
  dht.insert(dht.end(), 16, 1);
  dht.insert(dht.end(), 16, 0xFF);
  // The segment goes right after the 0xFF 0xD8 start marker.
  std::vector<uint8_t> withDht(jpeg.begin(), jpeg.begin() + 2);
  FrameBuilder seg;
  seg.Segment(0xC4, dht);
  withDht.insert(withDht.end(), seg.data().begin(), seg.data().end());
  withDht.insert(withDht.end(), jpeg.begin() + 2, jpeg.end());
  std::vector<uint8_t> got;
  ASSERT_EQ(0, Decode(d_.get(), withDht, 48, 32, &got));
  EXPECT_EQ(expected, got);
}

TEST_F(JpegHeader, WrongSizeLeavesTheDestinationUntouched) {
  std::vector<uint8_t> out;
  // The frame is 64x64 and the caller asks for 64x32: refused with no error code, and the
  // destination keeps its 0xEE fill.
  EXPECT_EQ(1, Decode(d_.get(), jpegtest::EncodeJpeg({}), 64, 32, &out));
  EXPECT_EQ(0, d_->error);
  EXPECT_EQ(std::vector<uint8_t>(out.size(), 0xEE), out);
}

}  // namespace

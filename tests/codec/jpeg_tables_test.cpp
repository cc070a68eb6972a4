// The built-in tables against libjpeg-turbo's own copies of the T.81 Annex K tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "jpeg_tables.h"
#include "jpeg_test_support.h"

namespace {

// Fixture that gives each test a libjpeg compressor set up for three-component RGB input with the
// library's defaults, so the tests can read the default Huffman and quantisation tables that
// libjpeg installs.
class LibjpegDefaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // The error manager must be attached before jpeg_create_compress, because creation reports its
    // failures through it.
    cinfo_.err = jpeg_std_error(&jerr_);
    jpeg_create_compress(&cinfo_);
    cinfo_.in_color_space = JCS_RGB;
    cinfo_.input_components = 3;
    // jpeg_set_defaults needs in_color_space to be set first; it installs the standard tables that
    // the tests compare against.
    jpeg_set_defaults(&cinfo_);
  }
  void TearDown() override { jpeg_destroy_compress(&cinfo_); }
  jpeg_compress_struct cinfo_;
  jpeg_error_mgr jerr_;
};

// counts follows libjpeg's bits layout: counts[l] is the number of codes of length l for l from 1
// to 16, and index 0 is unused. Only as many symbols are checked as the counts add up to.
void ExpectTable(const JHUFF_TBL* t, const uint8_t* counts, const uint8_t* symbols) {
  int total = 0;
  for (int l = 1; l <= 16; ++l) {
    EXPECT_EQ(t->bits[l], counts[l]) << "length " << l;
    total += counts[l];
  }
  for (int i = 0; i < total; ++i) EXPECT_EQ(t->huffval[i], symbols[i]) << "symbol " << i;
}

TEST_F(LibjpegDefaults, HuffmanTablesAreTheStandardOnes) {
  ExpectTable(cinfo_.dc_huff_tbl_ptrs[0], kJpegDcLuminanceCounts, kJpegDcLuminanceSymbols);
  ExpectTable(cinfo_.dc_huff_tbl_ptrs[1], kJpegDcChrominanceCounts, kJpegDcChrominanceSymbols);
  ExpectTable(cinfo_.ac_huff_tbl_ptrs[0], kJpegAcLuminanceCounts, kJpegAcLuminanceSymbols);
  ExpectTable(cinfo_.ac_huff_tbl_ptrs[1], kJpegAcChrominanceCounts, kJpegAcChrominanceSymbols);
}

TEST_F(LibjpegDefaults, ScaledQualitiesMatchLibjpeg) {
  for (int quality : {35, 50, 75, 90}) {
    // TRUE makes libjpeg clamp scaled entries to the 8-bit range 1 to 255, so our tables must
    // clamp in the same way to match.
    jpeg_set_quality(&cinfo_, quality, TRUE);
    int16_t t0[64], t1[64];
    JpegDefaultQuantTables(quality, t0, t1);
    for (int k = 0; k < 64; ++k) {
      // libjpeg stores quantval in natural row-major order while t0 and t1 are in zigzag order, so
      // each zigzag index k is mapped to its natural position before comparing.
      const int natural = kJpegZigzagToNatural[k];
      EXPECT_EQ(cinfo_.quant_tbl_ptrs[0]->quantval[natural], t0[k]) << quality << " " << k;
      EXPECT_EQ(cinfo_.quant_tbl_ptrs[1]->quantval[natural], t1[k]) << quality << " " << k;
    }
  }
}

// Every entry is below 64 and none repeats, so the 64 entries hit each natural position exactly
// once.
TEST(JpegTables, ZigzagIsAPermutation) {
  bool seen[64] = {};
  for (int k = 0; k < 64; ++k) {
    ASSERT_LT(kJpegZigzagToNatural[k], 64);
    EXPECT_FALSE(seen[kJpegZigzagToNatural[k]]);
    seen[kJpegZigzagToNatural[k]] = true;
  }
}

// The decoder is zeroed first, so quality and outputFormat are the only fields set before
// JpegDecoderInit. The checks sample entries of both quantisation tables and the pointer wiring
// that Init sets up.
TEST(JpegTables, InitLoadsTheQuality65PairForUnlistedQualities) {
  for (int quality : {0, 64, 91, -5}) {
    auto d = std::make_unique<JpegDecoder>();
    std::memset(d.get(), 0, sizeof(JpegDecoder));
    d->quality = quality;
    d->outputFormat = kJpegOutputYuy2;
    JpegDecoderInit(d.get());
    EXPECT_EQ(7, d->quantTables[0][0]);
    EXPECT_EQ(43, d->quantTables[0][63]);
    EXPECT_EQ(11, d->quantTables[1][0]);
    EXPECT_EQ(43, d->quantTables[1][13]);
    EXPECT_EQ(64, d->quantTables[1][14]);
    EXPECT_EQ(d->quantTables[0], d->quantPointers[0]);
    EXPECT_EQ(&d->huffmanTables[2], d->huffmanPointers[1]);
    EXPECT_EQ(&d->huffmanTables[1], d->huffmanPointers[2]);
  }
}

}  // namespace

// Frame copy, streaming copy and black fill: exact lengths at every alignment, nothing touched
// outside the buffers (guard pages and canaries), results equal to the plain loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "frame_copy.h"
#include "guarded_buffer.h"
#include "streaming_copy.h"

namespace {

using Edge = GuardedBuffer::Edge;

// The lengths sit around multiples of 16, cross the 4096-byte page and 64 KiB, and end with a
// 640x480 YUY2 frame of 614400 bytes.
const size_t kLengths[] = {0,   1,   2,   15,  16,  17,  31,   32,   33,   47,   48,    63,
                           64,  65,  79,  95,  96,  127, 128,  129,  143,  191,  192,   255,
                           256, 257, 1000, 4095, 4096, 4103, 65536 + 77, 640 * 480 * 2};

void FillRandom(uint8_t* p, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng());
}

enum class Copier { kFast, kStreaming };

// Callers always pass the destination first. StreamingCopySse2 takes the source first, and only
// FastFrameCopy returns the destination, which is checked here.
void RunCopy(Copier which, uint8_t* d, const uint8_t* s, size_t n) {
  if (which == Copier::kFast) {
    EXPECT_EQ(FastFrameCopy(d, s, n), d);
  } else {
    StreamingCopySse2(s, d, n);
  }
}

// Every length at every destination offset, with sources aligned, misaligned by 1 and 7, and
// sitting against their trailing guard page.
void CheckCopier(Copier which) {
  for (size_t length : kLengths) {
    // Only the VGA length is over 100000, and it runs 4 destination offsets instead of 16.
    const size_t offsets = length > 100000 ? 4 : 16;
    for (size_t dstOffset = 0; dstOffset < offsets; ++dstOffset) {
      for (int srcPlacement = 0; srcPlacement < 4; ++srcPlacement) {
        // Placement 0 gives the source the destination's offset; 1 and 2 give offsets 1 and 7 from
        // the head. Placement 3 puts the source against the trailing guard page, with offset 7.
        const Edge srcEdge = srcPlacement == 3 ? Edge::kTail : Edge::kHead;
        const size_t srcOffset = srcPlacement == 0 ? dstOffset : (srcPlacement == 1 ? 1 : 7);
        GuardedBuffer src(length, srcEdge, srcOffset);
        GuardedBuffer dst(length, Edge::kHead, dstOffset);
        FillRandom(src.data(), length, static_cast<uint32_t>(length + dstOffset));
        // 0xEE marks the destination bytes, so bytes the copy leaves unwritten show up in the
        // comparison.
        std::fill(dst.data(), dst.data() + length, 0xEE);
        RunCopy(which, dst.data(), src.data(), length);
        SCOPED_TRACE(::testing::Message() << "length " << length << " dst+" << dstOffset
                                          << " src placement " << srcPlacement);
        ASSERT_TRUE(std::equal(src.data(), src.data() + length, dst.data()));
        ASSERT_TRUE(dst.Intact());
        ASSERT_TRUE(src.Intact());
      }
    }
    // Against the trailing guard page as well: an over-write faults.
    GuardedBuffer src(length, Edge::kTail);
    // Both buffers are pushed to the tail with the default offset. A read or write one byte too
    // far hits the guard page.
    GuardedBuffer dst(length, Edge::kTail);
    FillRandom(src.data(), length, 3);
    RunCopy(which, dst.data(), src.data(), length);
    ASSERT_TRUE(std::equal(src.data(), src.data() + length, dst.data()));
  }
}

TEST(FastFrameCopy, ExactLengthAtAnyAlignment) { CheckCopier(Copier::kFast); }

TEST(StreamingCopySse2, ExactLengthAtAnyAlignment) { CheckCopier(Copier::kStreaming); }

TEST(FastFrameCopy, EdgeCases) {
  alignas(16) uint8_t src[64], dst[64 + 16];
  FillRandom(src, sizeof src, 1);
  std::fill(std::begin(dst), std::end(dst), 0);
  // A zero-length copy still returns dst and leaves all 80 bytes zero.
  EXPECT_EQ(FastFrameCopy(dst, src, 0), dst);
  EXPECT_TRUE(std::all_of(std::begin(dst), std::end(dst), [](uint8_t b) { return b == 0; }));
  // 15 bytes to a misaligned destination.
  EXPECT_EQ(FastFrameCopy(dst + 3, src, 15), dst + 3);
  EXPECT_TRUE(std::equal(src, src + 15, dst + 3));
  // The copy wrote dst[3..17]; dst[2] and dst[18] are the bytes on either side.
  EXPECT_EQ(dst[2], 0);
  EXPECT_EQ(dst[18], 0);
  // Both aligned, and a source misaligned by one byte.
  EXPECT_EQ(FastFrameCopy(dst + 16, src, 48), dst + 16);
  EXPECT_TRUE(std::equal(src, src + 48, dst + 16));
  // Copying 63 bytes from src + 1 ends exactly on src[63], the last byte of the array.
  EXPECT_EQ(FastFrameCopy(dst + 16, src + 1, 63), dst + 16);
  EXPECT_TRUE(std::equal(src + 1, src + 64, dst + 16));
}

TEST(StreamingCopySse2, SixtyFourAndZeroBytes) {
  alignas(16) uint8_t src[128], dst[128];
  FillRandom(src, sizeof src, 2);
  std::fill(std::begin(dst), std::end(dst), 0xEE);
  // Zero bytes must leave all 128 at 0xEE. The 64-byte copy must stop at dst[63].
  StreamingCopySse2(src, dst, 0);
  EXPECT_TRUE(std::all_of(std::begin(dst), std::end(dst), [](uint8_t b) { return b == 0xEE; }));
  StreamingCopySse2(src, dst, 64);
  EXPECT_TRUE(std::equal(src, src + 64, dst));
  EXPECT_TRUE(std::all_of(dst + 64, std::end(dst), [](uint8_t b) { return b == 0xEE; }));
}

// Both reference copies must give the same 300 bytes. a[300] keeps its 1, so nothing is written
// past the length.
TEST(CopyReferences, CopyExactly) {
  std::vector<uint8_t> src(300), a(310, 1), b(310, 1);
  FillRandom(src.data(), src.size(), 4);
  EXPECT_EQ(FastFrameCopyReference(a.data(), src.data(), 300), a.data());
  StreamingCopyReference(src.data(), b.data(), 300);
  EXPECT_TRUE(std::equal(src.begin(), src.end(), a.begin()));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[300], 1);
}

// Each length is tried at offsets 0..15 from the buffer head, then against the trailing guard
// page.
TEST(FillYuy2Black, MatchesReferenceAtAnyAlignment) {
  for (size_t length : kLengths) {
    for (size_t offset = 0; offset < 16; ++offset) {
      GuardedBuffer dst(length, Edge::kHead, offset);
      std::vector<uint8_t> expected(length, 0xEE);
      FillYuy2BlackReference(expected.data(), length);
      std::fill(dst.data(), dst.data() + length, 0xEE);
      FillYuy2Black(dst.data(), length);
      SCOPED_TRACE(::testing::Message() << "length " << length << " offset " << offset);
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), dst.data()));
      ASSERT_TRUE(dst.Intact());
    }
    GuardedBuffer tail(length, Edge::kTail);
    FillYuy2Black(tail.data(), length);
    std::vector<uint8_t> expected(length);
    FillYuy2BlackReference(expected.data(), length);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), tail.data()));
  }
}

TEST(FillYuy2Black, VgaFrameIsBlack) {
  const size_t length = 640 * 480 * 2;
  GuardedBuffer dst(length, Edge::kHead, 0);
  FillYuy2Black(dst.data(), length);
  // Every pixel pair must read 0x00 then 0x7F.
  for (size_t i = 0; i < length; i += 2) {
    ASSERT_EQ(dst.data()[i], 0x00) << i;
    ASSERT_EQ(dst.data()[i + 1], 0x7F) << i;
  }
  EXPECT_TRUE(dst.Intact());
}

}  // namespace

// Frames from the simulated camera's frame cache: the same bytes as the full rendering, decoded by
// libjpeg-turbo and by our decoder to the source picture, at every size of the camera and with
// every MJPEG fault; the counter right across frames that reuse the cached rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "jpeg_decoder.h"
#include "sim_frame_cache.h"
#include "sim_jpeg_encoder.h"
#include "sim_pattern.h"
#include "sim_sizes.h"
#include "simjpeg_support.h"

namespace qel::sim {
namespace {

constexpr int kQuality = 80;

std::vector<uint8_t> Yuy2Of(int w, int h, uint32_t counter) {
  std::vector<uint8_t> yuy2(FrameBytes(SimPixelFormat::Yuy2, w, h));
  RenderYuy2(yuy2.data(), w, h, counter);
  return yuy2;
}

// The frame as the camera rendered it before it kept anything: the whole picture, then converted.
std::vector<uint8_t> FullFrame(SimPixelFormat pixel, int w, int h, uint32_t counter,
                               MjpegFault fault = MjpegFault::None) {
  std::vector<uint8_t> yuy2 = Yuy2Of(w, h, counter);
  if (pixel == SimPixelFormat::Mjpg)
    return RenderMjpeg(yuy2.data(), w, h, counter, fault, kQuality);
  if (pixel == SimPixelFormat::Yuy2) return yuy2;
  std::vector<uint8_t> out(FrameBytes(pixel, w, h));
  if (pixel == SimPixelFormat::Rgb24) RenderRgb24(yuy2.data(), out.data(), w, h);
  if (pixel == SimPixelFormat::I420) RenderI420(yuy2.data(), out.data(), w, h);
  return out;
}

std::vector<uint8_t> CachedFrame(SimFrameCache& cache, SimPixelFormat pixel, int w, int h,
                                 uint32_t counter, MjpegFault fault = MjpegFault::None) {
  // Room for the headers too: a tiny MJPEG frame is longer than its uncompressed size.
  std::vector<uint8_t> out(FrameBytes(pixel, w, h) + (pixel == SimPixelFormat::Mjpg ? 4096 : 0));
  out.resize(cache.Render(pixel, w, h, counter, fault, kQuality, out.data(), out.size()));
  return out;
}

// The restart markers of the scan in their order (0 to 7), and whether EOI ends it.
struct Scan {
  std::vector<int> restarts;
  bool endsWithEoi = false;
};
Scan WalkScan(const std::vector<uint8_t>& jpeg) {
  Scan s;
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA)
    i += 2 + ((static_cast<size_t>(jpeg[i + 2]) << 8) | jpeg[i + 3]);
  if (i + 4 > jpeg.size()) return s;
  for (i += 2 + ((static_cast<size_t>(jpeg[i + 2]) << 8) | jpeg[i + 3]); i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF || jpeg[i + 1] == 0x00) continue;
    if (jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) s.restarts.push_back(jpeg[i + 1] - 0xD0);
    if (jpeg[i + 1] == 0xD9) s.endsWithEoi = i + 2 == jpeg.size();
    ++i;
  }
  return s;
}

// Our decoder, set up as the filter and the utility library set theirs up.
struct OurDecode {
  int32_t result = -1;  // JpegDecodeFrame's
  std::vector<uint8_t> yuy2;
};
OurDecode DecodeOurs(const std::vector<uint8_t>& jpeg, int32_t w, int32_t h) {
  auto d = std::make_unique<JpegDecoder>();
  JpegDecoderInitYuy2(d.get());
  OurDecode r;
  r.yuy2.resize(FrameBytes(SimPixelFormat::Yuy2, w, h));
  r.result = JpegDecodeFrame(jpeg.data(), jpeg.size(), d.get(), r.yuy2.data(), &w, &h);
  return r;
}
// Our decoder takes frames up to the 3 MP camera's largest.
bool OursTakes(int w, int h) { return w <= kJpegMaxWidth && h <= kJpegMaxHeight; }

// JpegCheckHeader's answer for a frame at the format's size: 0 accepted, 1 refused.
int32_t CheckHeaderOurs(const std::vector<uint8_t>& jpeg, int32_t w, int32_t h) {
  auto d = std::make_unique<JpegDecoder>();
  JpegDecoderInitYuy2(d.get());
  return JpegCheckHeader(jpeg.data(), jpeg.size(), d.get(), &w, &h);
}

// A valid frame of the given size: the picture and counter in both decodes, one restart
// interval per MCU row with RST0 to RST7 in turn.
void ExpectGoodFrame(const std::vector<uint8_t>& jpeg, int w, int h, uint32_t counter,
                     const std::string& comment) {
  const std::vector<uint8_t> source = Yuy2Of(w, h, counter);
  Decoded d = Decode(jpeg);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(0, d.warnings);
  EXPECT_EQ(w, d.width);
  EXPECT_EQ(h, d.height);
  EXPECT_FALSE(d.progressive);
  EXPECT_FALSE(d.arithmetic);
  EXPECT_EQ(2, d.h0);
  EXPECT_EQ(1, d.v0);
  EXPECT_EQ(comment, d.comment);
  EXPECT_EQ(static_cast<unsigned>((w + 15) / 16), d.restartInterval);
  // A picture narrower than the stripe's 16 cells (a small wrong-size frame) carries no counter.
  const bool stripe = CounterCellWidth(w) * kCounterBitsPerBand <= w;
  if (stripe)
    EXPECT_EQ(counter,
              ReadCounter(w, [&](int x, int y) { return d.gray[static_cast<size_t>(y) * w + x]; }));
  LumaError e = CompareLuma(d.gray.data(), w, 1, source.data(), w, h);
  EXPECT_LT(e.mean, 3.0);
  EXPECT_LE(e.worstInside, 4);

  const Scan scan = WalkScan(jpeg);
  EXPECT_TRUE(scan.endsWithEoi);
  ASSERT_EQ(static_cast<size_t>((h + 7) / 8 - 1), scan.restarts.size());
  for (size_t i = 0; i < scan.restarts.size(); ++i)
    ASSERT_EQ(static_cast<int>(i % 8), scan.restarts[i]);

  if (!OursTakes(w, h)) return;
  OurDecode ours = DecodeOurs(jpeg, w, h);
  ASSERT_EQ(0, ours.result);
  if (stripe)
    EXPECT_EQ(counter, ReadCounter(w, [&](int x, int y) {
                return ours.yuy2[(static_cast<size_t>(y) * w + x) * 2];
              }));
  e = CompareLuma(ours.yuy2.data(), w * 2, 2, source.data(), w, h);
  EXPECT_LT(e.mean, 3.0);
  EXPECT_LE(e.worstInside, 4);
}

struct FaultCase {
  SimSize size;
  MjpegFault fault;
};
std::string FaultName(MjpegFault f) {
  switch (f) {
    case MjpegFault::None: return "None";
    case MjpegFault::WrongSize: return "WrongSize";
    case MjpegFault::Truncated: return "Truncated";
    case MjpegFault::Progressive: return "Progressive";
    case MjpegFault::Arithmetic: return "Arithmetic";
  }
  return "Unknown";
}

std::vector<FaultCase> EverySizeAndFault() {
  std::vector<SimSize> sizes(std::begin(kSim3MpSizes), std::end(kSim3MpSizes));
  sizes.push_back(kSimStillOnlySize);
  for (const SimSize& s : kSimVgaSensorYuy2Sizes) sizes.push_back(s);  // 800x600 and repeats
  sizes.push_back({162, 122});  // neither width nor height a multiple of the MCU
  std::vector<FaultCase> cases;
  for (const SimSize& s : sizes) {
    bool seen = false;
    for (const FaultCase& c : cases) seen = seen || (c.size.w == s.w && c.size.h == s.h);
    if (seen) continue;
    for (MjpegFault f : {MjpegFault::None, MjpegFault::WrongSize, MjpegFault::Truncated,
                         MjpegFault::Progressive, MjpegFault::Arithmetic})
      cases.push_back({s, f});
  }
  return cases;
}

class SimFrameCacheMjpeg : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SimFrameCacheMjpeg, StitchesTheFullEncodingAndDecodesToThePicture) {
  const int w = GetParam().size.w, h = GetParam().size.h;
  const MjpegFault fault = GetParam().fault;
  const uint32_t counter = 0xA5C30000u + static_cast<uint32_t>(w);
  SimFrameCache cache;
  cache.Prepare(SimPixelFormat::Mjpg, w, h, kQuality);
  const std::vector<uint8_t> frame = CachedFrame(cache, SimPixelFormat::Mjpg, w, h, counter, fault);
  EXPECT_EQ(FullFrame(SimPixelFormat::Mjpg, w, h, counter, fault), frame);
  const std::vector<uint8_t> good = CachedFrame(cache, SimPixelFormat::Mjpg, w, h, counter);
  const std::string comment = MjpegComment(counter, w, h);

  switch (fault) {
    case MjpegFault::None: ExpectGoodFrame(frame, w, h, counter, comment); break;
    case MjpegFault::WrongSize: {
      int hw = w, hh = h;
      MjpegWrongSize(&hw, &hh);
      ExpectGoodFrame(frame, hw, hh, counter, comment);
      EXPECT_EQ(1, CheckHeaderOurs(frame, w, h));  // refused at the format's size
      // The cache keeps the format's rows beside the wrong size's.
      EXPECT_EQ(FullFrame(SimPixelFormat::Mjpg, w, h, counter), good);
      break;
    }
    case MjpegFault::Truncated: {
      ASSERT_LT(frame.size(), good.size());
      EXPECT_TRUE(std::equal(frame.begin(), frame.end(), good.begin()));
      EXPECT_FALSE(frame[frame.size() - 2] == 0xFF && frame[frame.size() - 1] == 0xD9);
      EXPECT_EQ(OursTakes(w, h) ? 0 : 1, CheckHeaderOurs(frame, w, h));  // the headers are whole
      EXPECT_GT(Decode(frame).warnings, 0);         // premature end of data
      break;
    }
    case MjpegFault::Progressive:
    case MjpegFault::Arithmetic: {
      const Decoded d = Decode(frame, true);
      ASSERT_TRUE(d.ok);
      EXPECT_EQ(fault == MjpegFault::Progressive, d.progressive);
      EXPECT_EQ(fault == MjpegFault::Arithmetic, d.arithmetic);
      ASSERT_EQ(good.size(), frame.size());
      size_t differ = 0;
      for (size_t i = 0; i < frame.size(); ++i) differ += frame[i] != good[i];
      EXPECT_EQ(1u, differ);  // the frame header's marker only
      EXPECT_EQ(1, CheckHeaderOurs(frame, w, h));
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormatSize, SimFrameCacheMjpeg,
                         ::testing::ValuesIn(EverySizeAndFault()),
                         [](const ::testing::TestParamInfo<FaultCase>& i) {
                           return std::to_string(i.param.size.w) + "x" +
                                  std::to_string(i.param.size.h) + "_" + FaultName(i.param.fault);
                         });

// Cached rows reused by frame after frame: each frame is the full rendering of its own counter.
class SimFrameCacheCounters : public ::testing::TestWithParam<SimPixelFormat> {};

TEST_P(SimFrameCacheCounters, EachFrameIsItsCountersFullRendering) {
  const SimPixelFormat pixel = GetParam();
  const int w = 1280, h = 720;
  SimFrameCache cache;
  for (uint32_t counter : {0u, 1u, 0xFFFFu, 0x10000u, 0xFFFFFFFFu, 0x12345678u, 0u}) {
    SCOPED_TRACE(counter);
    const std::vector<uint8_t> frame = CachedFrame(cache, pixel, w, h, counter);
    ASSERT_EQ(FullFrame(pixel, w, h, counter), frame);
    uint32_t read = ~counter;
    if (pixel == SimPixelFormat::Mjpg) {
      const Decoded d = Decode(frame);
      ASSERT_TRUE(d.ok);
      EXPECT_EQ(0, d.warnings);
      read = ReadCounter(w, [&](int x, int y) { return d.gray[static_cast<size_t>(y) * w + x]; });
    } else if (pixel == SimPixelFormat::Yuy2) {
      read =
          ReadCounter(w, [&](int x, int y) { return frame[(static_cast<size_t>(y) * w + x) * 2]; });
    } else if (pixel == SimPixelFormat::I420) {
      read = ReadCounter(w, [&](int x, int y) { return frame[static_cast<size_t>(y) * w + x]; });
    } else {
      const size_t stride = FrameBytes(SimPixelFormat::Rgb24, w, 1);
      read = ReadCounter(w, [&](int x, int y) {
        return frame[static_cast<size_t>(h - 1 - y) * stride + static_cast<size_t>(x) * 3 + 1];
      });
    }
    EXPECT_EQ(counter, read);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SimFrameCacheCounters,
                         ::testing::Values(SimPixelFormat::Mjpg, SimPixelFormat::Yuy2,
                                           SimPixelFormat::Rgb24, SimPixelFormat::I420));

// Sizes whose counter rows are the whole picture or end inside an MCU row.
TEST(SimFrameCacheSizes, SmallAndOddHeightsMatchTheFullRendering) {
  for (SimPixelFormat pixel : {SimPixelFormat::Mjpg, SimPixelFormat::Yuy2, SimPixelFormat::Rgb24,
                               SimPixelFormat::I420})
    for (SimSize s :
         {SimSize{16, 1}, SimSize{34, 7}, SimSize{64, 15}, SimSize{64, 17}, SimSize{130, 9}}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(pixel)) + " " + std::to_string(s.w) + "x" +
                   std::to_string(s.h));
      SimFrameCache cache;
      for (uint32_t counter : {0x1u, 0xBEEFu})
        EXPECT_EQ(FullFrame(pixel, s.w, s.h, counter),
                  CachedFrame(cache, pixel, s.w, s.h, counter));
    }
}

TEST(SimFrameCacheCapacity, UncompressedNeedsRoomAndMjpegIsCutToIt) {
  SimFrameCache cache;
  std::vector<uint8_t> small(FrameBytes(SimPixelFormat::Yuy2, 320, 240) - 1);
  EXPECT_EQ(0u, cache.Render(SimPixelFormat::Yuy2, 320, 240, 5, MjpegFault::None, kQuality,
                             small.data(), small.size()));
  const std::vector<uint8_t> whole = FullFrame(SimPixelFormat::Mjpg, 320, 240, 5);
  std::vector<uint8_t> cut(whole.size() / 3);
  ASSERT_EQ(cut.size(), cache.Render(SimPixelFormat::Mjpg, 320, 240, 5, MjpegFault::None, kQuality,
                                     cut.data(), cut.size()));
  EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
}

}  // namespace
}  // namespace qel::sim

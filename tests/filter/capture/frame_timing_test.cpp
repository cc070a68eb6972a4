// The frame stamps of the capture pin: media times and drops from the camera's time stamps.
#include <gtest/gtest.h>

#include "frame_timing.h"

using namespace tandro;

namespace {

struct StampCase {
  int64_t start, duration, fallback, delivered, first;
  int64_t mediaStart, stop, dropped;
};
const int64_t kFirst = tandro::kFirstFrameOfStream;

TEST(FrameTiming, MediaTimesAndDrops) {
  const StampCase cases[] = {
      {5000000, 333333, 0, 15, 0, 15, 5333333, 0},  // the frame number is start / duration
      {5000000, 333333, 0, 10, 0, 15, 5333333, 5},  // five frames missing
      {5000000, 0, 333333, 15, 0, 15, 5333333, 0},  // no duration: the format's interval
      {5000000, -5, 0, 7, 0, 7, 5000000, 0},        // neither: the delivered count, no division
      {100000, 333333, 0, 3, 0, 0, 433333, 0},      // behind the count: no negative drop
      // The stream's first frame came at frame number 6 (the graph started late): no drop.
      {2000000, 333333, 0, 0, kFirst, 6, 2333333, 0},
      {5000000, 333333, 0, 9, 6, 15, 5333333, 0},  // every frame since the first came
      {5000000, 333333, 0, 7, 6, 15, 5333333, 2},  // two of them missing
  };
  for (const auto& c : cases) {
    FrameStamp s = StampFrame(c.start, c.duration, c.fallback, c.delivered, c.first);
    EXPECT_EQ(s.mediaStart, c.mediaStart) << c.start << " " << c.duration;
    EXPECT_EQ(s.mediaStop, c.mediaStart + 1);
    EXPECT_EQ(s.stop, c.stop);
    EXPECT_EQ(s.dropped, c.dropped);
  }
}

}  // namespace

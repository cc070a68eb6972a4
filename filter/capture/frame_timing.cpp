/*
 * Computes one republished frame's time stamps, frame number and dropped count from its start time
 * and duration.
 */
#include "frame_timing.h"

namespace tandro {

FrameStamp StampFrame(int64_t start, int64_t duration, int64_t fallbackInterval, int64_t delivered,
                      int64_t firstNumber) {
  FrameStamp s;
  int64_t d = duration > 0 ? duration : fallbackInterval;
  s.start = start;
  s.stop = start + (d > 0 ? d : 0);
  int64_t n;
  if (d > 0) {
    n = start / d;
    // Example: d 333333 and start 3333330 give n 10; with firstNumber 4, counted is 6, so 2
    // delivered leaves 4 dropped.
    int64_t counted = n - (firstNumber == kFirstFrameOfStream ? n : firstNumber);
    s.dropped = counted > delivered ? counted - delivered : 0;
  } else {
    n = delivered;
    s.dropped = 0;
  }
  s.mediaStart = n;
  s.mediaStop = n + 1;
  return s;
}

}  // namespace tandro

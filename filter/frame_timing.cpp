/*
 * Stamps a frame from its start and duration: start 1000000 with duration 333333 gives frame 3,
 * and two delivered before means one dropped.
 */
#include "frame_timing.h"

namespace tandro {

FrameStamp StampFrame(int64_t start, int64_t duration, int64_t fallbackInterval, int64_t delivered) {
  FrameStamp s;
  int64_t d = duration > 0 ? duration : fallbackInterval;
  s.start = start;
  s.stop = start + (d > 0 ? d : 0);
  int64_t n;
  if (d > 0) {
    n = start / d;
    s.dropped = n > delivered ? n - delivered : 0;
  } else {
    n = delivered;
    s.dropped = 0;
  }
  s.mediaStart = n;
  s.mediaStop = n + 1;
  return s;
}

}  // namespace tandro

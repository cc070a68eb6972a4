// Time stamps, media times and the dropped-frame count of a republished capture frame.
#pragma once

#include <cstdint>

namespace tandro {

struct FrameStamp {
  int64_t start = 0, stop = 0;            // 100 ns, relative to the filter's Run
  int64_t mediaStart = 0, mediaStop = 0;  // frame numbers
  int64_t dropped = 0;                    // FramesDropped after this frame
};

// start: the frame's start time relative to Run; duration: the physical sample's stop minus start;
// fallbackInterval: the chosen capture format's frame interval; delivered: frames delivered before
// this one. The frame number is start / duration (a frame number behind the count counts no
// drop); a duration that is not positive is replaced by
// the fallback interval, and when that is not positive either the frame number is the count of
// frames delivered (nothing is then counted as dropped).
FrameStamp StampFrame(int64_t start, int64_t duration, int64_t fallbackInterval, int64_t delivered);

}  // namespace tandro

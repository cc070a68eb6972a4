// Time stamps, media times and the dropped-frame count of a republished capture frame.
#pragma once

#include <cstdint>

namespace tandro {

struct FrameStamp {
  int64_t start = 0, stop = 0;            // 100 ns, relative to the filter's Run
  int64_t mediaStart = 0, mediaStop = 0;  // frame numbers
  int64_t dropped = 0;                    // FramesDropped after this frame
};

// What StampFrame is given for a stream's first frame: its own number is the stream's first.
inline constexpr int64_t kFirstFrameOfStream = -1;

// start: the frame's start time relative to Run; duration: the physical sample's stop minus start;
// fallbackInterval: the chosen capture format's frame interval; delivered: frames delivered before
// this one; firstNumber: the frame number of the stream's first frame (kFirstFrameOfStream for
// that frame itself). The frame number is start / duration; frames are counted as dropped from
// the stream's first frame on, so the time before the stream's first frame came (the graph starts
// its stream late, the camera needs a moment) is no drop, and a frame number behind the count
// counts none either. A duration that is not positive is replaced by the fallback interval, and
// when that is not positive either the frame number is the count of frames delivered (nothing is
// then counted as dropped).
FrameStamp StampFrame(int64_t start, int64_t duration, int64_t fallbackInterval, int64_t delivered,
                      int64_t firstNumber);

}  // namespace tandro

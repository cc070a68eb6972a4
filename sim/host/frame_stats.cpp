/*
 * Folds the recorded samples into one FrameStats in a single pass. Sizes and counts cover every
 * sample, the frame counter only samples where it was read, and start-time order only timed
 * samples.
 */
#include "frame_stats.h"

#include <algorithm>

namespace simhost {

FrameStats Summarize(const std::vector<qel::sim::SampleRecord>& frames) {
  FrameStats s;
  bool haveTime = false;
  for (const qel::sim::SampleRecord& f : frames) {
    if (s.frames == 0) s.minBytes = s.maxBytes = f.length;
    ++s.frames;
    s.bytes += f.length;
    s.minBytes = std::min(s.minBytes, f.length);
    s.maxBytes = std::max(s.maxBytes, f.length);
    if (f.mediaTimed) ++s.mediaTimed;

    if (f.counterRead) {
      if (s.counterRead == 0)
        s.counterFirst = f.counter;
      else if (f.counter <= s.counterLast)
        ++s.counterRepeats;
      else
        s.counterGaps += f.counter - s.counterLast - 1;
      s.counterLast = f.counter;
      ++s.counterRead;
    }

    if (!f.timed) {
      ++s.untimed;
      continue;
    }
    if (!haveTime) {
      s.firstStart = f.start;
      haveTime = true;
    } else if (f.start <= s.lastStart) {
      ++s.nonIncreasing;
    }
    s.lastStart = f.start;
  }
  return s;
}

}  // namespace simhost

// The figures the host reports of a capture: frame count and sizes, time stamps, and the
// simulated camera's frame counter read from each frame.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "sample_log.h"

namespace simhost {

struct FrameStats {
  long frames = 0;
  long untimed = 0;          // samples without a start time
  long nonIncreasing = 0;    // start times not later than the one before
  LONGLONG firstStart = 0, lastStart = 0;  // 100 ns units
  long long bytes = 0;
  long minBytes = 0, maxBytes = 0;
  long mediaTimed = 0;       // samples whose media time is set
  // The simulated camera's frame counter, on the frames where it could be read.
  long counterRead = 0;
  uint32_t counterFirst = 0, counterLast = 0;
  long counterRepeats = 0;     // counters not greater than the one read before
  long long counterGaps = 0;   // counter values skipped between two frames read
};

// What the host reports of the frames its grabber saw.
FrameStats Summarize(const std::vector<qel::sim::SampleRecord>& frames);

}  // namespace simhost

// Frame-rate measurement for the preview renderer: one interval clock for the whole library.
#pragma once

#include <cstdint>

namespace qel::utility {

// Counts one drawn frame at tick `now` (milliseconds). The first call only starts an interval;
// the frame that closes an interval of more than 1000 ms is not counted, sets *fps to
// count / (elapsed / 1000) (integral divisions) and starts the next interval.
void CountFrame(uint32_t now, int32_t* fps);
// CountFrame at GetTickCount().
void CountFrameNow(int32_t* fps);
// Back to the state of a fresh library load (tests).
void ResetFrameCounting();

}  // namespace qel::utility

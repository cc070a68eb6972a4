// Wall time per capture stage, stamped with QueryPerformanceCounter, for the capture benchmark's
// breakdown of one frame. Off unless QEL_CAPTURE_STAGES names a file when the module first asks;
// then each stream's averages are appended to that file when the stream ends. Off, a stamp is one
// test of a flag read once.
#pragma once

#include <cstdint>

namespace tandro {

enum class Stage {
  PublishSignal,  // producer: keep the sample and tell the consumers
  ConsumerWake,   // from the producer's signal to the consumer's wait returning
  TakeCheck,      // take the sample and check it against the pin's type and stream time
  Copy,           // the copy (or black fill) into the application's sample
  Stamp,          // time stamps and sample flags
  ProducerWake,   // from the last consumer's release to the producer's wait returning
  Downstream,     // between fills: the application's graph takes the sample, the next buffer
  kCount
};

bool StagesOn();
// 0 when off.
int64_t StageNow();
// Adds to-from to the stage; nothing when off or when from is 0.
void StageAdd(Stage stage, int64_t from, int64_t to);
// Appends the averages since the last report to the file and starts again; nothing when off.
void StageReport();

}  // namespace tandro

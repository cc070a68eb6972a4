// The start and stop times of a capture pin's IAMStreamControl, kept as a driver's pin keeps them:
// reference times on the graph clock, a null time meaning "now", MAXLONGLONG cancelling what was
// pending. The state outlives the graph's state changes: a stream held back before Run stays held
// until it is started. The streaming thread asks, for each sample by its reference start time,
// whether it flows and which notifications it owes.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <mutex>

namespace qel::sim {

class SimStreamControl {
 public:
  // What one call or sample does: whether the sample flows, and the cookies of the started and
  // stopped notifications it owes (0: none).
  struct Decision {
    bool deliver = true;
    DWORD startedCookie = 0, stoppedCookie = 0;
  };

  Decision StartAt(const REFERENCE_TIME* start, DWORD cookie);
  Decision StopAt(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie);
  HRESULT GetInfo(AM_STREAM_INFO* info);
  Decision ForSample(REFERENCE_TIME referenceStart);

 private:
  void Start(Decision* d, DWORD cookie);
  void Stop(Decision* d, DWORD cookie);

  std::mutex lock_;
  bool discarding_ = false;
  bool startPending_ = false, stopPending_ = false;
  REFERENCE_TIME start_ = 0, stop_ = 0;
  DWORD startCookie_ = 0, stopCookie_ = 0;
  bool sendExtra_ = false;
};

}  // namespace qel::sim

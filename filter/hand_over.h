// The one-slot hand-over between a renderer of the private graph (producer, on the physical
// camera's streaming thread) and a consumer (an output pin's streaming thread or the still worker).
// The events exist once per module and are never closed while the module is loaded; "closing" a
// hand-over only disables it and releases every waiter on both sides, so no thread can be left
// waiting on a handle that went away. The slot holds its own reference to the sample, so the
// consumer never reads a sample the producer already let go.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <atomic>
#include <mutex>

#include "com_ptr.h"

namespace tandro {

class HandOver {
 public:
  HandOver();
  ~HandOver();
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;

  // Enables the hand-over (nothing when it is enabled already).
  void Open();
  // Disables it, drops the kept sample and releases every waiting producer and consumer.
  void Close();
  bool IsOpen() const;

  // Producer. When enabled: keeps the sample (one reference; the same object kept again is not
  // referenced twice), signals ready and waits until the consumer signals consumed, the hand-over
  // closes or abort (may be null) is set. When disabled: returns at once and keeps nothing.
  void Publish(IMediaSample* sample, HANDLE abort);

  enum class Wait { Ready, Closed, Stopping };
  // Consumer: waits for a published sample. Closed when the hand-over is (or becomes) disabled;
  // then the caller delivers nothing. stopRequested is polled so a stopping thread never hangs.
  template <typename StopFn>
  Wait WaitReady(StopFn stopRequested);
  // Waits, while disabled, until it is enabled again or the caller stops.
  template <typename StopFn>
  void WaitOpened(StopFn stopRequested);

  // Consumer: takes the kept sample (null when none); the hand-over keeps no reference to it.
  qel::dshow::ComPtr<IMediaSample> Take();
  // Consumer: lets the producer go on.
  void SignalConsumed();
  // For tests and diagnostics: the kept sample, without taking it.
  IMediaSample* Kept();

 private:
  enum class Raw { Ready, Closed, TimedOut };
  Raw WaitReadyOnce(DWORD ms);
  bool WaitOpenedOnce(DWORD ms);

  HANDLE ready_;     // auto-reset
  HANDLE consumed_;  // auto-reset
  HANDLE closed_;    // manual-reset, set while disabled
  HANDLE opened_;    // manual-reset, set while enabled
  // Mirrors opened_ for the per-frame checks: under Wine every event query is a server call.
  std::atomic<bool> open_{false};
  mutable std::mutex mutex_;
  qel::dshow::ComPtr<IMediaSample> kept_;
};

inline constexpr DWORD kStopPollMs = 100;

template <typename StopFn>
HandOver::Wait HandOver::WaitReady(StopFn stopRequested) {
  for (;;) {
    Raw r = WaitReadyOnce(kStopPollMs);
    if (r == Raw::Ready) return Wait::Ready;
    if (r == Raw::Closed) return Wait::Closed;
    if (stopRequested()) return Wait::Stopping;
  }
}

template <typename StopFn>
void HandOver::WaitOpened(StopFn stopRequested) {
  while (!WaitOpenedOnce(kStopPollMs))
    if (stopRequested()) return;
}

// The module's hand-overs.
HandOver& FrameHandOver();      // capture renderer -> capture pin
HandOver& StillHandOver();      // still renderer -> still pin
HandOver& SoftStillHandOver();  // software still renderer -> software still worker
HandOver& SoftStillPublish();   // software still worker -> still pin

}  // namespace tandro

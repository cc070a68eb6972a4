// The one-slot hand-over between a renderer of the private graph (producer, on the physical
// camera's streaming thread) and a consumer (an output pin's streaming thread).
// The events exist once per module and are never closed while the module is loaded. Every filter
// object that consumes holds a claim on the hand-over while it wants frames; the hand-over is open
// while any claim is held, so one object's Pause or Stop never starves another object that still
// runs. When the last claim goes, the kept sample is dropped and every waiter on both sides is let
// go, so no thread is left waiting on a hand-over that nobody serves. The slot holds its own
// reference to the sample, so the consumer never reads a sample the producer already let go.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <atomic>
#include <mutex>
#include <set>

#include "com_ptr.h"

namespace tandro {

class HandOver {
 public:
  HandOver();
  ~HandOver();
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;

  // Adds the owner's claim (nothing when it holds one already); the hand-over opens with the first.
  void Open(const void* owner);
  // Drops the owner's claim (nothing when it holds none); the last one closes the hand-over.
  void Close(const void* owner);
  bool IsOpen() const;
  // Whether this owner holds a claim.
  bool IsHeldBy(const void* owner) const;

  // Producer. When open: keeps the sample (one reference; the same object kept again is not
  // referenced twice), signals ready and waits until a consumer signals consumed, the hand-over
  // closes or abort (may be null) is set. When closed: returns at once and keeps nothing.
  void Publish(IMediaSample* sample, HANDLE abort);

  enum class Wait { Ready, Closed, Stopping };
  // Consumer: waits for a published sample. Closed when the hand-over is (or becomes) closed; then
  // the caller delivers nothing. stopRequested is polled so a stopping thread never hangs.
  template <typename StopFn>
  Wait WaitReady(StopFn stopRequested);

  // What a consumer took: the kept sample (null when none), and the producer's release when it
  // goes out of scope, so every way out of the consumer lets the producer go on exactly once.
  class Taken {
   public:
    Taken(HandOver* owner, qel::dshow::ComPtr<IMediaSample> sample)
        : owner_(owner), sample_(std::move(sample)) {}
    ~Taken() { Reset(); }
    Taken(Taken&& o) noexcept : owner_(o.owner_), sample_(std::move(o.sample_)) {}
    Taken& operator=(Taken&& o) noexcept {
      if (this != &o) {
        Reset();
        owner_ = o.owner_;
        sample_ = std::move(o.sample_);
      }
      return *this;
    }
    Taken(const Taken&) = delete;
    Taken& operator=(const Taken&) = delete;
    // Lets the producer go on now; nothing when nothing was handed over.
    void Reset() {
      if (!sample_) return;
      sample_.Reset();
      owner_->SignalConsumed();
    }
    IMediaSample* Get() const { return sample_.Get(); }
    IMediaSample* operator->() const { return sample_.Get(); }
    explicit operator bool() const { return static_cast<bool>(sample_); }

   private:
    HandOver* owner_;
    qel::dshow::ComPtr<IMediaSample> sample_;
  };
  // Consumer: takes the kept sample; the hand-over keeps no reference to it.
  Taken Take();
  // For tests and diagnostics: the kept sample, without taking it.
  IMediaSample* Kept();

 private:
  enum class Raw { Ready, Closed, TimedOut };
  Raw WaitReadyOnce(DWORD ms);
  void SignalConsumed();

  HANDLE ready_;     // auto-reset
  HANDLE consumed_;  // auto-reset
  HANDLE closed_;    // manual-reset, set while no claim is held
  // Mirrors "a claim is held" for the per-frame checks: under Wine every event query is a server call.
  std::atomic<bool> open_{false};
  mutable std::mutex mutex_;
  std::set<const void*> owners_;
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

// The module's hand-overs.
HandOver& FrameHandOver();  // capture renderer -> capture pins
HandOver& StillHandOver();  // still renderer -> still pins

}  // namespace tandro

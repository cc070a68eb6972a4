// The one-slot hand-over between a renderer of the private graph (producer, on the physical
// camera's streaming thread) and the consumers (the output pins' streaming threads).
// Every filter object that consumes holds a claim on the hand-over while it wants frames, and each
// claim is one consumer. A frame published goes to every consumer that waits for it or comes for
// it while it is kept; the producer waits for consumers that wait for the frame or copy it, and
// for one that is busy with an earlier frame downstream only while no consumer at all has taken
// the frame (so a single object's pin gets every frame it keeps up with, as before). Once one
// consumer took it, a busy one has missed the frame and takes the next. So two objects that keep
// up both get every frame, and a slow one never slows the other down. The hand-over is open while
// any claim is held, so one object's Pause or Stop never starves another object that still runs.
// When the last claim goes, the kept sample is dropped and every waiter on both sides is let go,
// so no thread is left waiting on a hand-over that nobody serves. The slot holds its own reference
// to the sample, and so does each consumer that took it, so no consumer reads a sample the
// producer already let go.
// Per frame the consumers are woken through a condition variable and the producer through one
// event: a kernel event costs a round trip to Wine's server for every set, reset and wait.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "com_ptr.h"
#include "unique_handle.h"

namespace tandro {

// How long the producer waits, at most, for the consumers that wait for a frame to copy it: a
// consumer thread that does not get to run must not hold up the camera for every other object.
inline constexpr DWORD kSlowConsumerMs = 500;
inline constexpr DWORD kStopPollMs = 100;

class HandOver {
 public:
  HandOver();
  ~HandOver();
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;

  // Adds the owner's claim (nothing when it holds one already); the hand-over opens with the
  // first. A new claim gets the frames published from now on.
  void Open(const void* owner);
  // Drops the owner's claim (nothing when it holds none) and lets its waiting consumer go; the
  // last one closes the hand-over.
  void Close(const void* owner);
  bool IsOpen() const;
  // Whether this owner holds a claim.
  bool IsHeldBy(const void* owner) const;
  // Whether this owner's consumer waits for a frame (for tests and diagnostics).
  bool IsWaiting(const void* owner) const;

  // Producer; counted by Delivered in every case. When open: keeps the sample (one reference; the
  // same object kept again is not referenced twice) until the next one, tells every consumer and
  // waits until one took it and none waits for it or copies it, the hand-over closes, abort (may be
  // null) is set or kSlowConsumerMs passed. When closed: returns at once and keeps nothing. The
  // kept sample holds one of the camera's buffers, so the camera needs at least two.
  void Publish(IMediaSample* sample, HANDLE abort);

  enum class Wait { Ready, Closed, Stopping };
  // Consumer `owner`: waits for a published sample it has not taken yet; while it waits the
  // producer waits for it. Closed when the owner holds no claim (or loses it); then the caller
  // delivers nothing. stopRequested is polled so a stopping thread never hangs. After Ready the
  // caller takes the frame at once.
  template <typename StopFn>
  Wait WaitReady(const void* owner, StopFn stopRequested);

  // What a consumer took: the sample (null when none), and the producer's release when it goes out
  // of scope, so every way out of the consumer lets the producer go on exactly once.
  class Taken {
   public:
    Taken() = default;
    Taken(HandOver* owner, const void* consumer, uint64_t sequence,
          qel::dshow::ComPtr<IMediaSample> sample)
        : owner_(owner), consumer_(consumer), sequence_(sequence), sample_(std::move(sample)) {}
    ~Taken() { Reset(); }
    Taken(Taken&& o) noexcept { *this = std::move(o); }
    Taken& operator=(Taken&& o) noexcept {
      if (this != &o) {
        Reset();
        owner_ = o.owner_;
        consumer_ = o.consumer_;
        sequence_ = o.sequence_;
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
      owner_->Released(consumer_, sequence_);
    }
    IMediaSample* Get() const { return sample_.Get(); }
    IMediaSample* operator->() const { return sample_.Get(); }
    explicit operator bool() const { return static_cast<bool>(sample_); }
    // The number of the frame taken: one more for each frame published.
    uint64_t Sequence() const { return sequence_; }

   private:
    HandOver* owner_ = nullptr;
    const void* consumer_ = nullptr;
    uint64_t sequence_ = 0;
    qel::dshow::ComPtr<IMediaSample> sample_;
  };
  // Consumer `owner`: takes the kept sample unless it took it already, and is no longer waiting.
  // The hand-over lets its own reference go once every consumer took the sample.
  Taken Take(const void* owner);
  // For tests and diagnostics: the kept sample, without taking it.
  IMediaSample* Kept();
  // How many frames the producer brought, open or not: what the camera delivers also while no
  // object takes frames (every object paused).
  uint64_t Delivered() const { return delivered_.load(std::memory_order_relaxed); }
  // The stage clock's stamp of the last publish (0 while the stage clock is off).
  int64_t PublishedAt() const { return publishedAt_.load(std::memory_order_relaxed); }

 private:
  struct Consumer {
    uint64_t taken = 0;  // the sequence number of the last frame it took
    bool released = true;
    bool waiting = false;  // in WaitReady (or between its Ready and Take)
  };
  class Guard;
  enum class Raw { Ready, Closed, TimedOut };
  Raw WaitReadyOnce(const void* owner, DWORD ms);
  // The consumer's wait ended without a frame (it is stopping).
  void StopWaiting(const void* owner);
  void Released(const void* consumer, uint64_t sequence);
  // Under lock_: every consumer took the kept frame.
  bool EveryoneTook() const;
  // Under lock_: a consumer took the kept frame, and none waits for it or copies it.
  bool ProducerMayGo() const;
  // Under lock_: lets a waiting producer go on; once for each frame.
  void SignalConsumed();
  // Under lock_: SignalConsumed when a producer waits and may go.
  void WakeProducerIfDone();

  UniqueHandle consumed_;  // auto-reset: every consumer released the kept frame
  UniqueHandle closed_;    // manual-reset, set while no claim is held
  // Mirrors "a claim is held" for the per-frame checks: under Wine every event query is a server
  // call.
  std::atomic<bool> open_{false};
  mutable SRWLOCK lock_ = SRWLOCK_INIT;
  // Woken for every frame published and every claim dropped; each waiter looks at its own record.
  CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;
  // A waiter holds its consumer's record while it waits, so it sees a claim dropped and taken again
  // meanwhile as a new one.
  std::map<const void*, std::shared_ptr<Consumer>> consumers_;
  uint64_t sequence_ = 0;
  // The frame consumed_ was last set for; a signal that came after the producer stopped waiting
  // is cleared before the producer goes on.
  uint64_t signalledFor_ = 0;
  // A producer waits for the frame sequence_ (consumers signal only then).
  bool producerWaiting_ = false;
  qel::dshow::ComPtr<IMediaSample> kept_;
  std::atomic<uint64_t> delivered_{0};  // every Publish, open or not
  // The stage clock's stamps: the last publish, and the last release that let the producer go.
  std::atomic<int64_t> publishedAt_{0}, releasedAt_{0};
};

template <typename StopFn>
HandOver::Wait HandOver::WaitReady(const void* owner, StopFn stopRequested) {
  for (;;) {
    Raw r = WaitReadyOnce(owner, kStopPollMs);
    if (r == Raw::Ready) return Wait::Ready;
    if (r == Raw::Closed) return Wait::Closed;
    if (stopRequested()) {
      StopWaiting(owner);
      return Wait::Stopping;
    }
  }
}

// The module's hand-overs.
HandOver& FrameHandOver();  // capture renderer -> capture pins
HandOver& StillHandOver();  // still renderer -> still pins

}  // namespace tandro

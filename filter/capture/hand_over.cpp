#include "hand_over.h"

#include "stage_clock.h"

namespace tandro {

using qel::dshow::ComPtr;

class HandOver::Guard {
 public:
  explicit Guard(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockExclusive(lock_); }
  ~Guard() { ReleaseSRWLockExclusive(lock_); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  SRWLOCK* lock_;
};

HandOver::HandOver()
    : consumed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      closed_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

HandOver::~HandOver() {
  // A kept sample is left alone: this runs at module unload, where no COM release may run.
  kept_.Detach();
}

bool HandOver::AllReleased() const {
  for (const auto& entry : consumers_)
    if (entry.second->taken != sequence_ || !entry.second->released) return false;
  return true;
}

void HandOver::SignalConsumed() {
  if (signalledFor_ == sequence_) return;
  signalledFor_ = sequence_;
  releasedAt_.store(StageNow(), std::memory_order_relaxed);
  SetEvent(consumed_.Get());
}

void HandOver::Open(const void* owner) {
  Guard lock(&lock_);
  if (consumers_.count(owner)) return;
  auto consumer = std::make_shared<Consumer>();
  // The frame kept now is the others': a new claim starts with the next one.
  consumer->taken = sequence_;
  consumers_.emplace(owner, std::move(consumer));
  if (open_) return;
  ResetEvent(closed_.Get());
  open_ = true;
}

void HandOver::Close(const void* owner) {
  ComPtr<IMediaSample> dropped;
  {
    Guard lock(&lock_);
    auto it = consumers_.find(owner);
    if (it == consumers_.end()) return;
    consumers_.erase(it);
    if (consumers_.empty()) {
      open_ = false;
      SetEvent(closed_.Get());
      dropped = std::move(kept_);
    } else if (AllReleased()) {
      // The producer may have waited for this consumer only.
      dropped = std::move(kept_);
      SignalConsumed();
    }
  }
  // Its waiting consumer wakes, finds the claim gone and delivers nothing.
  WakeAllConditionVariable(&changed_);
}

bool HandOver::IsOpen() const { return open_; }

bool HandOver::IsHeldBy(const void* owner) const {
  Guard lock(&lock_);
  return consumers_.count(owner) != 0;
}

void HandOver::Publish(IMediaSample* sample, HANDLE abort) {
  int64_t begin = StageNow();
  uint64_t published;
  {
    ComPtr<IMediaSample> previous;
    Guard lock(&lock_);
    if (!open_) return;
    if (kept_.Get() != sample) {
      previous = std::move(kept_);
      kept_ = ComPtr<IMediaSample>(sample);
    }
    // A release that came after the producer stopped waiting for the last frame.
    if (signalledFor_ == sequence_ && signalTakenFor_ != sequence_) ResetEvent(consumed_.Get());
    published = ++sequence_;
    // Stamped before any consumer can see the frame.
    publishedAt_.store(StageNow(), std::memory_order_relaxed);
  }
  WakeAllConditionVariable(&changed_);
  StageAdd(Stage::PublishSignal, begin, StageNow());
  HANDLE hs[3] = {consumed_.Get(), closed_.Get(), abort};
  DWORD r = WaitForMultipleObjects(abort ? 3 : 2, hs, FALSE, kSlowConsumerMs);
  if (r != WAIT_OBJECT_0) return;
  StageAdd(Stage::ProducerWake, releasedAt_.exchange(0), StageNow());
  Guard lock(&lock_);
  signalTakenFor_ = published;
}

HandOver::Raw HandOver::WaitReadyOnce(const void* owner, DWORD ms) {
  if (!open_) return Raw::Closed;
  Guard lock(&lock_);
  auto it = consumers_.find(owner);
  if (it == consumers_.end()) return Raw::Closed;
  const std::shared_ptr<Consumer> consumer = it->second;
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    if (kept_ && consumer->taken < sequence_) return Raw::Ready;
    ULONGLONG waited = GetTickCount64() - start;
    if (waited >= ms) return Raw::TimedOut;
    SleepConditionVariableSRW(&changed_, &lock_, static_cast<DWORD>(ms - waited), 0);
    it = consumers_.find(owner);
    if (it == consumers_.end() || it->second != consumer) return Raw::Closed;
  }
}

HandOver::Taken HandOver::Take(const void* owner) {
  Guard lock(&lock_);
  auto it = consumers_.find(owner);
  if (it == consumers_.end() || !kept_ || it->second->taken >= sequence_) return Taken();
  it->second->taken = sequence_;
  it->second->released = false;
  bool everyoneTook = true;
  for (const auto& entry : consumers_)
    if (entry.second->taken != sequence_) everyoneTook = false;
  // The last consumer to take the frame takes the hand-over's reference with it.
  ComPtr<IMediaSample> sample = everyoneTook ? std::move(kept_) : kept_;
  return Taken(this, owner, sequence_, std::move(sample));
}

void HandOver::Released(const void* consumer, uint64_t sequence) {
  Guard lock(&lock_);
  if (sequence != sequence_) return;  // the producer went on without this consumer
  auto it = consumers_.find(consumer);
  if (it == consumers_.end()) return;
  it->second->released = true;
  if (AllReleased()) SignalConsumed();
}

IMediaSample* HandOver::Kept() {
  Guard lock(&lock_);
  return kept_.Get();
}

namespace {
// Created when the module loads and closed when it unloads, after every thread of ours ended.
HandOver g_frame, g_still;
}  // namespace

HandOver& FrameHandOver() { return g_frame; }
HandOver& StillHandOver() { return g_still; }

}  // namespace tandro

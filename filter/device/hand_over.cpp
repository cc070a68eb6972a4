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

bool HandOver::ProducerMayGo() const {
  bool someoneTook = false;
  for (const auto& entry : consumers_) {
    const Consumer& c = *entry.second;
    if (c.waiting && c.taken < sequence_) return false;  // waits for this frame
    if (!c.released && c.taken == sequence_) return false;  // copies it
    if (c.taken == sequence_) someoneTook = true;
  }
  // While every consumer is busy downstream, waiting holds back nobody: the first one back takes
  // the frame, as a single object's pin always does.
  return someoneTook;
}

bool HandOver::EveryoneTook() const {
  for (const auto& entry : consumers_)
    if (entry.second->taken != sequence_) return false;
  return true;
}

void HandOver::SignalConsumed() {
  if (signalledFor_ == sequence_) return;
  signalledFor_ = sequence_;
  releasedAt_.store(StageNow(), std::memory_order_relaxed);
  SetEvent(consumed_.Get());
}

void HandOver::WakeProducerIfDone() {
  if (producerWaiting_ && ProducerMayGo()) SignalConsumed();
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
    } else {
      // The producer may have waited for this consumer only, and the frame may have been left
      // for it only.
      WakeProducerIfDone();
      if (EveryoneTook()) dropped = std::move(kept_);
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

bool HandOver::IsWaiting(const void* owner) const {
  Guard lock(&lock_);
  auto it = consumers_.find(owner);
  return it != consumers_.end() && it->second->waiting;
}

void HandOver::Publish(IMediaSample* sample, HANDLE abort) {
  delivered_.fetch_add(1, std::memory_order_relaxed);
  int64_t begin = StageNow();
  uint64_t published;
  bool wait;
  {
    ComPtr<IMediaSample> previous;
    Guard lock(&lock_);
    if (!open_) return;
    if (kept_.Get() != sample) {
      previous = std::move(kept_);
      kept_ = ComPtr<IMediaSample>(sample);
    }
    published = ++sequence_;
    // Stamped before any consumer can see the frame.
    publishedAt_.store(StageNow(), std::memory_order_relaxed);
    wait = producerWaiting_ = !ProducerMayGo();
    if (!wait) signalledFor_ = published;
  }
  WakeAllConditionVariable(&changed_);
  StageAdd(Stage::PublishSignal, begin, StageNow());
  if (!wait) return;
  HANDLE hs[3] = {consumed_.Get(), closed_.Get(), abort};
  DWORD r = WaitForMultipleObjects(abort ? 3 : 2, hs, FALSE, kSlowConsumerMs);
  Guard lock(&lock_);
  producerWaiting_ = false;
  if (r == WAIT_OBJECT_0) {
    StageAdd(Stage::ProducerWake, releasedAt_.exchange(0), StageNow());
    return;
  }
  // Given up on the frame: a consumer that copies it still holds its own reference, and a signal
  // it gave meanwhile must not release the next frame's wait.
  if (signalledFor_ == published) ResetEvent(consumed_.Get());
  signalledFor_ = published;
}

HandOver::Raw HandOver::WaitReadyOnce(const void* owner, DWORD ms) {
  if (!open_) return Raw::Closed;
  Guard lock(&lock_);
  auto it = consumers_.find(owner);
  if (it == consumers_.end()) return Raw::Closed;
  const std::shared_ptr<Consumer> consumer = it->second;
  // From now on the producer waits for this consumer.
  consumer->waiting = true;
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

void HandOver::StopWaiting(const void* owner) {
  Guard lock(&lock_);
  auto it = consumers_.find(owner);
  if (it == consumers_.end()) return;
  it->second->waiting = false;
  WakeProducerIfDone();
}

HandOver::Taken HandOver::Take(const void* owner) {
  Guard lock(&lock_);
  auto it = consumers_.find(owner);
  if (it == consumers_.end()) return Taken();
  Consumer& consumer = *it->second;
  consumer.waiting = false;
  if (!kept_ || consumer.taken >= sequence_) {
    WakeProducerIfDone();
    return Taken();
  }
  consumer.taken = sequence_;
  consumer.released = false;
  // The last consumer to take the frame takes the hand-over's reference with it.
  ComPtr<IMediaSample> sample = EveryoneTook() ? std::move(kept_) : kept_;
  return Taken(this, owner, sequence_, std::move(sample));
}

void HandOver::Released(const void* consumer, uint64_t sequence) {
  Guard lock(&lock_);
  auto it = consumers_.find(consumer);
  if (it == consumers_.end()) return;
  it->second->released = true;
  // A frame the producer went on from needs no signal.
  if (sequence == sequence_) WakeProducerIfDone();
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

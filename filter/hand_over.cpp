#include "hand_over.h"

#include "lock.h"
#include "stage_clock.h"

namespace tandro {

using qel::dshow::ComPtr;
using qel::dshow::SrwGuard;

HandOver::HandOver() = default;

HandOver::~HandOver() {
  // A kept sample is left alone: this runs at module unload, where no COM release may run.
  kept_.Detach();
}

bool HandOver::AllReleased() const {
  for (const auto& entry : consumers_)
    if (entry.second->taken != sequence_ || !entry.second->released) return false;
  return true;
}

bool HandOver::MarkConsumed() {
  if (releasedFor_ == sequence_) return false;
  releasedFor_ = sequence_;
  releasedAt_.store(StageNow(), std::memory_order_relaxed);
  return true;
}

void HandOver::Open(const void* owner) {
  SrwGuard lock(&lock_);
  if (consumers_.count(owner)) return;
  auto consumer = std::make_shared<Consumer>();
  // The frame kept now is the others': a new claim starts with the next one.
  consumer->taken = sequence_;
  consumers_.emplace(owner, std::move(consumer));
  open_ = true;
}

void HandOver::Close(const void* owner) {
  ComPtr<IMediaSample> dropped;
  {
    SrwGuard lock(&lock_);
    auto it = consumers_.find(owner);
    if (it == consumers_.end()) return;
    consumers_.erase(it);
    if (consumers_.empty()) {
      open_ = false;
      dropped = std::move(kept_);
    } else if (AllReleased()) {
      // The producer may have waited for this consumer only.
      dropped = std::move(kept_);
      MarkConsumed();
    }
  }
  // Its waiting consumer wakes, finds the claim gone and delivers nothing; the producer looks
  // again at what it waits for.
  WakeAllConditionVariable(&changed_);
  WakeAllConditionVariable(&consumed_);
}

bool HandOver::IsOpen() const { return open_; }

bool HandOver::IsHeldBy(const void* owner) const {
  SrwGuard lock(&lock_);
  return consumers_.count(owner) != 0;
}

void HandOver::Publish(IMediaSample* sample, const std::atomic<bool>* abort) {
  int64_t begin = StageNow();
  // The sample replaced goes after the lock: its release may call into its allocator.
  ComPtr<IMediaSample> previous;
  uint64_t published;
  {
    SrwGuard lock(&lock_);
    if (!open_) return;
    if (kept_.Get() != sample) {
      previous = std::move(kept_);
      kept_ = ComPtr<IMediaSample>(sample);
    }
    published = ++sequence_;
    // Stamped before any consumer can see the frame.
    publishedAt_.store(StageNow(), std::memory_order_relaxed);
  }
  // Outside the lock, so a woken consumer does not wait for it.
  WakeAllConditionVariable(&changed_);
  StageAdd(Stage::PublishSignal, begin, StageNow());
  const ULONGLONG start = GetTickCount64();
  SrwGuard lock(&lock_);
  for (;;) {
    if (releasedFor_ >= published) {
      StageAdd(Stage::ProducerWake, releasedAt_.exchange(0), StageNow());
      return;
    }
    if (!open_ || (abort && abort->load())) return;
    ULONGLONG waited = GetTickCount64() - start;
    if (waited >= kSlowConsumerMs) return;
    SleepConditionVariableSRW(&consumed_, &lock_, static_cast<DWORD>(kSlowConsumerMs - waited), 0);
  }
}

void HandOver::Abort(std::atomic<bool>* abort) {
  {
    SrwGuard lock(&lock_);
    abort->store(true);
  }
  WakeAllConditionVariable(&consumed_);
}

HandOver::Raw HandOver::WaitReadyOnce(const void* owner, DWORD ms) {
  if (!open_) return Raw::Closed;
  SrwGuard lock(&lock_);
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
  SrwGuard lock(&lock_);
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
  {
    SrwGuard lock(&lock_);
    if (sequence != sequence_) return;  // the producer went on without this consumer
    auto it = consumers_.find(consumer);
    if (it == consumers_.end()) return;
    it->second->released = true;
    if (!AllReleased() || !MarkConsumed()) return;
  }
  WakeAllConditionVariable(&consumed_);
}

IMediaSample* HandOver::Kept() {
  SrwGuard lock(&lock_);
  return kept_.Get();
}

namespace {
// Created when the module loads and closed when it unloads, after every thread of ours ended.
HandOver g_frame, g_still;
}  // namespace

HandOver& FrameHandOver() { return g_frame; }
HandOver& StillHandOver() { return g_still; }

}  // namespace tandro

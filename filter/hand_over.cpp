#include "hand_over.h"

#include "stage_clock.h"

namespace tandro {

using qel::dshow::ComPtr;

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

void HandOver::Open(const void* owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (consumers_.count(owner)) return;
  auto consumer = std::make_shared<Consumer>();
  consumer->ready.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // The frame kept now is the others': a new claim starts with the next one.
  consumer->taken = sequence_;
  consumers_.emplace(owner, std::move(consumer));
  if (open_) return;
  ResetEvent(closed_.Get());
  open_ = true;
}

void HandOver::Close(const void* owner) {
  ComPtr<IMediaSample> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = consumers_.find(owner);
  if (it == consumers_.end()) return;
  // Its waiting consumer wakes, finds the claim gone and delivers nothing.
  SetEvent(it->second->ready.Get());
  consumers_.erase(it);
  if (consumers_.empty()) {
    open_ = false;
    SetEvent(closed_.Get());
    dropped = std::move(kept_);
    return;
  }
  // The producer may have waited for this consumer only.
  if (AllReleased()) {
    dropped = std::move(kept_);
    SetEvent(consumed_.Get());
  }
}

bool HandOver::IsOpen() const { return open_; }

bool HandOver::IsHeldBy(const void* owner) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return consumers_.count(owner) != 0;
}

void HandOver::Publish(IMediaSample* sample, HANDLE abort) {
  int64_t begin = StageNow();
  {
    ComPtr<IMediaSample> previous;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return;
    if (kept_.Get() != sample) {
      previous = std::move(kept_);
      kept_ = ComPtr<IMediaSample>(sample);
    }
    ++sequence_;
    // Signalled here, under the lock, so no consumer's Take can come between the new frame and
    // its signal.
    ResetEvent(consumed_.Get());
    for (const auto& entry : consumers_) SetEvent(entry.second->ready.Get());
  }
  int64_t signalled = StageNow();
  StageAdd(Stage::PublishSignal, begin, signalled);
  publishedAt_.store(signalled, std::memory_order_relaxed);
  HANDLE hs[3] = {consumed_.Get(), closed_.Get(), abort};
  DWORD r = WaitForMultipleObjects(abort ? 3 : 2, hs, FALSE, kSlowConsumerMs);
  if (r == WAIT_OBJECT_0) StageAdd(Stage::ProducerWake, releasedAt_.exchange(0), StageNow());
}

HandOver::Raw HandOver::WaitReadyOnce(const void* owner, DWORD ms) {
  if (!open_) return Raw::Closed;
  std::shared_ptr<Consumer> consumer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = consumers_.find(owner);
    if (it == consumers_.end()) return Raw::Closed;
    if (kept_ && it->second->taken < sequence_) return Raw::Ready;
    consumer = it->second;
  }
  WaitForSingleObject(consumer->ready.Get(), ms);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = consumers_.find(owner);
  if (it == consumers_.end() || it->second != consumer) return Raw::Closed;
  return kept_ && consumer->taken < sequence_ ? Raw::Ready : Raw::TimedOut;
}

HandOver::Taken HandOver::Take(const void* owner) {
  std::lock_guard<std::mutex> lock(mutex_);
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
  std::lock_guard<std::mutex> lock(mutex_);
  if (sequence != sequence_) return;  // the producer went on without this consumer
  auto it = consumers_.find(consumer);
  if (it == consumers_.end()) return;
  it->second->released = true;
  if (!AllReleased()) return;
  releasedAt_.store(StageNow(), std::memory_order_relaxed);
  SetEvent(consumed_.Get());
}

IMediaSample* HandOver::Kept() {
  std::lock_guard<std::mutex> lock(mutex_);
  return kept_.Get();
}

namespace {
// Created when the module loads and closed when it unloads, after every thread of ours ended.
HandOver g_frame, g_still;
}  // namespace

HandOver& FrameHandOver() { return g_frame; }
HandOver& StillHandOver() { return g_still; }

}  // namespace tandro

#include "hand_over.h"

namespace tandro {

HandOver::HandOver()
    : ready_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      consumed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      closed_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

HandOver::~HandOver() {
  // A kept sample is left alone: this runs at module unload, where no COM release may run.
  kept_.Detach();
  for (HANDLE h : {ready_, consumed_, closed_})
    if (h) CloseHandle(h);
}

void HandOver::Open(const void* owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  owners_.insert(owner);
  if (open_) return;
  ResetEvent(closed_);
  open_ = true;
}

void HandOver::Close(const void* owner) {
  qel::dshow::ComPtr<IMediaSample> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  if (owners_.erase(owner) == 0 || !owners_.empty()) return;
  open_ = false;
  SetEvent(closed_);
  // A ready signal nobody took would hand the next consumer a stale wake-up.
  ResetEvent(ready_);
  dropped = std::move(kept_);
}

bool HandOver::IsOpen() const { return open_; }

bool HandOver::IsHeldBy(const void* owner) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return owners_.count(owner) != 0;
}

void HandOver::Publish(IMediaSample* sample, HANDLE abort) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return;
    if (kept_.Get() != sample) kept_ = qel::dshow::ComPtr<IMediaSample>(sample);
  }
  SetEvent(ready_);
  HANDLE hs[3] = {consumed_, closed_, abort};
  WaitForMultipleObjects(abort ? 3 : 2, hs, FALSE, INFINITE);
}

HandOver::Raw HandOver::WaitReadyOnce(DWORD ms) {
  if (!open_) return Raw::Closed;
  HANDLE hs[2] = {ready_, closed_};
  DWORD r = WaitForMultipleObjects(2, hs, FALSE, ms);
  if (r == WAIT_OBJECT_0) return Raw::Ready;
  if (r == WAIT_OBJECT_0 + 1) return Raw::Closed;
  return Raw::TimedOut;
}

HandOver::Taken HandOver::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  return Taken(this, std::move(kept_));
}

void HandOver::SignalConsumed() { SetEvent(consumed_); }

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

#include "hand_over.h"

#include <new>

namespace tandro {

HandOver::HandOver()
    : ready_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      consumed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      closed_(CreateEventW(nullptr, TRUE, TRUE, nullptr)),
      opened_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

HandOver::~HandOver() {
  // A kept sample is left alone: this runs at module unload, where no COM release may run.
  kept_.Detach();
  for (HANDLE h : {ready_, consumed_, closed_, opened_})
    if (h) CloseHandle(h);
}

void HandOver::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  ResetEvent(closed_);
  SetEvent(opened_);
  open_ = true;
}

void HandOver::Close() {
  qel::dshow::ComPtr<IMediaSample> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
    ResetEvent(opened_);
    SetEvent(closed_);
    dropped = std::move(kept_);
  }
}

bool HandOver::IsOpen() const { return open_; }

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

bool HandOver::WaitOpenedOnce(DWORD ms) { return WaitForSingleObject(opened_, ms) == WAIT_OBJECT_0; }

qel::dshow::ComPtr<IMediaSample> HandOver::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::move(kept_);
}

void HandOver::SignalConsumed() { SetEvent(consumed_); }

IMediaSample* HandOver::Kept() {
  std::lock_guard<std::mutex> lock(mutex_);
  return kept_.Get();
}

namespace {
// Created when the module loads and closed when it unloads, after every thread of ours ended.
HandOver g_frame, g_still, g_softStill, g_softStillPublish;
}  // namespace

HandOver& FrameHandOver() { return g_frame; }
HandOver& StillHandOver() { return g_still; }
HandOver& SoftStillHandOver() { return g_softStill; }
HandOver& SoftStillPublish() { return g_softStillPublish; }

}  // namespace tandro

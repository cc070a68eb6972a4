/*
 * Implements SimStreamControl's start and stop bookkeeping under one mutex. StartAt and StopAt
 * either act at once (null time), cancel what is pending (MAXLONGLONG), or record a pending time
 * and cookie. ForSample fires pending times once a sample's reference start reaches them. Start
 * and Stop flip discarding_ and report a cookie only when the state actually changes, so a
 * repeated start or stop owes no notification.
 */
#include "sim_stream_control.h"

namespace qel::sim {

void SimStreamControl::Start(Decision* d, DWORD cookie) {
  // The pending start is cleared even when the stream already flows, so it fires only once.
  startPending_ = false;
  if (!discarding_) return;
  discarding_ = false;
  d->startedCookie = cookie;
}

void SimStreamControl::Stop(Decision* d, DWORD cookie) {
  stopPending_ = false;
  if (discarding_) return;
  discarding_ = true;
  d->stoppedCookie = cookie;
}

SimStreamControl::Decision SimStreamControl::StartAt(const REFERENCE_TIME* start, DWORD cookie) {
  std::lock_guard<std::mutex> lock(lock_);
  Decision d;
  if (!start) {
    Start(&d, cookie);
  } else if (*start == MAXLONGLONG) {
    startPending_ = false;
    // start_ keeps its old value; GetInfo still reports it, but without the defined flag.
    startCookie_ = 0;
  } else {
    startPending_ = true;
    start_ = *start;
    startCookie_ = cookie;
  }
  return d;
}

SimStreamControl::Decision SimStreamControl::StopAt(const REFERENCE_TIME* stop, BOOL sendExtra,
                                                    DWORD cookie) {
  std::lock_guard<std::mutex> lock(lock_);
  Decision d;
  if (!stop) {
    Stop(&d, cookie);
  } else if (*stop == MAXLONGLONG) {
    stopPending_ = false;
    stopCookie_ = 0;
  } else {
    stopPending_ = true;
    stop_ = *stop;
    stopCookie_ = cookie;
    sendExtra_ = sendExtra != FALSE;
  }
  return d;
}

HRESULT SimStreamControl::GetInfo(AM_STREAM_INFO* info) {
  if (!info) return E_POINTER;
  std::lock_guard<std::mutex> lock(lock_);
  *info = {};
  info->tStart = start_;
  info->tStop = stop_;
  info->dwStartCookie = startCookie_;
  info->dwStopCookie = stopCookie_;
  if (startPending_) info->dwFlags |= AM_STREAM_INFO_START_DEFINED;
  if (stopPending_) info->dwFlags |= AM_STREAM_INFO_STOP_DEFINED;
  if (discarding_) info->dwFlags |= AM_STREAM_INFO_DISCARDING;
  if (sendExtra_) info->dwFlags |= AM_STREAM_INFO_STOP_SEND_EXTRA;
  return S_OK;
}

SimStreamControl::Decision SimStreamControl::ForSample(REFERENCE_TIME referenceStart) {
  std::lock_guard<std::mutex> lock(lock_);
  Decision d;
  const bool startDue = startPending_ && referenceStart >= start_;
  const bool stopDue = stopPending_ && referenceStart >= stop_;
  bool crossedStop = false;
  // Both due at this sample: the earlier acts first, so the later one decides.
  if (startDue && stopDue && stop_ < start_) {
    Stop(&d, stopCookie_);
    Start(&d, startCookie_);
  } else {
    if (startDue) Start(&d, startCookie_);
    if (stopDue) {
      // This is true only when the stream was flowing before this stop.
      crossedStop = !discarding_;
      Stop(&d, stopCookie_);
    }
  }
  // The sample that crosses the stop time still goes when the caller asked for one more.
  d.deliver = !discarding_ || (crossedStop && sendExtra_);
  return d;
}

}  // namespace qel::sim

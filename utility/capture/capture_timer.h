// The timer of a timed capture: a thread that waits the capture seconds on a waitable timer of its
// own and then calls the calling program's done callback once.
//
// One owner per handle: the timer thread alone creates, waits on and closes its (unnamed) timer;
// the owner of this object ends the wait early only through the stop event and then joins the
// thread. The done callback runs on the timer thread, also when a stop ends the wait early; a stop
// asked for from inside the callback (StopRequestedOnTimerThread) must not join that same thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "my_thread.h"
#include "unique_handle.h"

namespace qel::utility {

// The calling program's done callback: no arguments, no result, caller-cleans-the-stack.
using CaptureDoneCallback = void(__cdecl*)();

// The due time for SetWaitableTimer: relative (negative), in 100 ns units, computed in 64 bits.
LONGLONG CaptureDueTime(int seconds);

class CaptureTimer {
 public:
  CaptureTimer() = default;
  ~CaptureTimer() { Stop(); }
  CaptureTimer(const CaptureTimer&) = delete;
  CaptureTimer& operator=(const CaptureTimer&) = delete;

  // Stops an earlier timer, then starts the thread for `seconds` (> 0). False when the stop event
  // or the thread could not be made, or seconds is not above 0.
  bool Start(int seconds, CaptureDoneCallback done);
  // CancelCaptureTimer, then the thread object is deleted, which waits for the thread unless this
  // runs on it. Nothing when no timer runs.
  void Stop();

  // True once a thread other than the timer thread has begun to stop this timer: that thread then
  // waits for the timer thread, so a stop that the done callback asks for is already under way
  // and must not be run again on the timer thread.
  bool StopUnderWay() const { return m_stopUnderWay.load(); }
  // True on the timer thread.
  bool OnTimerThread() const { return m_thread && m_thread->IsCurrentThread(); }
  bool Running() const { return m_thread != nullptr; }
  int Seconds() const { return m_seconds; }

 private:
  friend void CaptureTimerThread(void* context);
  friend void CancelCaptureTimer(CaptureTimer& timer);

  int m_seconds = 0;
  CaptureDoneCallback m_done = nullptr;
  UniqueHandle m_stopEvent;  // manual reset, owned here; the thread only waits on it
  std::unique_ptr<CMyThread> m_thread;
  std::atomic<bool> m_stopUnderWay{false};
};

// The body of the timer thread; the context is the CaptureTimer.
void CaptureTimerThread(void* context);
// Ends a pending wait early: the timer thread wakes, calls the done callback and ends.
void CancelCaptureTimer(CaptureTimer& timer);

}  // namespace qel::utility

// The timer of a timed capture: a thread that waits the capture seconds on a waitable timer of its
// own and then calls the calling program's done callback once.
//
// One owner per handle: the timer thread alone creates, waits on and closes its (unnamed) timer
// and its own copy of the stop event; the owner of this object ends the wait early only through
// the stop event and then waits for the thread, a bounded wait that handles the messages sent to
// the owner's windows meanwhile (a done callback that sends one to the program's window then
// completes). A thread that outlasts the bound is let go: it touches nothing of this object.
// The done callback runs on the timer thread, also when a stop ends the wait early; a stop asked
// for from inside the callback must not wait for that same thread nor rebuild the graph there:
// RequestStopFromTimerThread hands it to the thread that started the timer.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "my_thread.h"
#include "unique_handle.h"

namespace qel::utility {

// The calling program's done callback: no arguments, no result, caller-cleans-the-stack.
using CaptureDoneCallback = void(__cdecl*)();

// The due time for SetWaitableTimer: relative (negative), in 100 ns units, computed in 64 bits.
LONGLONG CaptureDueTime(int seconds);

// How long a stop waits for the timer thread (its done callback) before it lets the thread go.
inline constexpr DWORD kCaptureTimerStopWaitMs = 5000;

// True on a capture timer thread of this library (any timer, also one let go by its owner).
bool OnCaptureTimerThread();
// On a capture timer thread, from its done callback, without touching the timer object (which the
// starting thread may be deleting): the stop given to Start is posted to the starting thread
// (dropped there when the timer was stopped or started again meanwhile); `work` is posted unless
// the timer has been stopped. False when nothing was posted.
bool RequestStopFromThisTimerThread();
bool RequestWorkFromThisTimerThread(void (*work)());

class CaptureTimer {
 public:
  CaptureTimer() = default;
  // Stops the timer; on the thread that started it, which also owns the hand-over window.
  ~CaptureTimer();
  CaptureTimer(const CaptureTimer&) = delete;
  CaptureTimer& operator=(const CaptureTimer&) = delete;

  // Stops an earlier timer, then starts the thread for `seconds` (> 0). False when the stop event
  // or the thread could not be made, or seconds is not above 0. `stop` is what a stop that the
  // done callback asks for runs later on this (the calling) thread; it may be empty.
  bool Start(int seconds, CaptureDoneCallback done, std::function<void()> stop = {});
  // CancelCaptureTimer, then the thread object is deleted, which waits for the thread unless this
  // runs on it. Nothing when no timer runs.
  void Stop();

  // On the timer thread (from the done callback): a stop of the capture. When another thread is
  // already stopping this timer, nothing (that stop ends the capture and waits for this thread);
  // otherwise the stop given to Start runs on the starting thread when it next dispatches its
  // messages, unless the timer was stopped or started again before. False when nothing was handed
  // over.
  bool RequestStopFromTimerThread();
  // On the timer thread: `work` runs on the starting thread when it next dispatches its messages,
  // also after a stop of this timer (not after its destruction). False when nothing was handed
  // over (no window for it).
  bool RequestOnStartingThread(void (*work)());

  // True once a thread other than the timer thread has begun to stop this timer: that thread then
  // waits for the timer thread, so a stop that the done callback asks for is already under way
  // and must not be run again on the timer thread.
  bool StopUnderWay() const { return m_stopUnderWay.load(); }
  // True on the timer thread, until the timer was stopped (also while a stop waits for it).
  bool OnTimerThread() const {
    const DWORD id = m_threadId.load();
    return id != 0 && id == GetCurrentThreadId();
  }
  bool Running() const { return m_thread != nullptr; }
  int Seconds() const { return m_seconds; }
  // True while Stop waits for the timer thread (a nested Stop from a message handled meanwhile
  // then returns at once: the outer one ends the timer).
  bool Stopping() const { return m_stopping; }

 private:
  friend void CancelCaptureTimer(CaptureTimer& timer);

  bool CreateRelayWindow();
  static LRESULT CALLBACK RelayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  int m_seconds = 0;
  CaptureDoneCallback m_done = nullptr;
  UniqueHandle m_stopEvent;  // manual reset, owned here; the thread only waits on it
  std::unique_ptr<CMyThread> m_thread;
  std::atomic<DWORD> m_threadId{0};
  std::atomic<bool> m_stopUnderWay{false};
  // Set by the thread once the time ran out, before it calls the done callback.
  std::shared_ptr<std::atomic<bool>> m_callbackBegun;
  // Cleared once a stop has ended (or let go) the thread.
  std::shared_ptr<std::atomic<bool>> m_current;
  // Every start and stop is a new run; a handed-over stop of an earlier run is dropped.
  std::atomic<uint32_t> m_run{0};
  std::function<void()> m_stopOnOwner;
  HWND m_relay = nullptr;  // message-only window of the starting thread
  bool m_stopping = false;
};

// The body of the timer thread; the context is a run record that the thread owns and frees.
void CaptureTimerThread(void* context);
// Ends a pending wait early: the timer thread wakes, calls the done callback and ends.
void CancelCaptureTimer(CaptureTimer& timer);

}  // namespace qel::utility

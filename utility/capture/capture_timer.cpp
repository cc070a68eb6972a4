#include "capture_timer.h"

#include "trace_log.h"

namespace qel::utility {

LONGLONG CaptureDueTime(int seconds) { return -static_cast<LONGLONG>(seconds) * 10000000LL; }

bool CaptureTimer::Start(int seconds, CaptureDoneCallback done) {
  Stop();
  if (seconds <= 0) return false;
  m_seconds = seconds;
  m_done = done;
  m_stopUnderWay = false;
  m_stopEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!m_stopEvent) return false;
  m_thread = std::make_unique<CMyThread>();
  if (!m_thread->Start(&CaptureTimerThread, this)) {
    m_thread.reset();
    m_stopEvent.Reset();
    return false;
  }
  return true;
}

void CaptureTimer::Stop() {
  if (!m_thread) return;
  if (!m_thread->IsCurrentThread()) m_stopUnderWay = true;
  CancelCaptureTimer(*this);
  // On the timer thread this does not wait; the thread touches nothing of this object after the
  // done callback has returned.
  m_thread.reset();
  m_stopEvent.Reset();
}

void CancelCaptureTimer(CaptureTimer& timer) {
  if (timer.m_stopEvent) SetEvent(timer.m_stopEvent.Get());
}

void CaptureTimerThread(void* context) {
  auto* timer = static_cast<CaptureTimer*>(context);
  const int seconds = timer->m_seconds;
  const CaptureDoneCallback done = timer->m_done;
  const HANDLE stopEvent = timer->m_stopEvent.Get();  // lives until this thread was joined
  TraceLog(L"nSec=%d", seconds);
  // Unnamed: a named timer would be shared with every process that uses the same name.
  UniqueHandle waitable(CreateWaitableTimerW(nullptr, TRUE, nullptr));
  if (!waitable) return;
  TraceLog(L"%d\u79d2\u5b9a\u6642\u5668", seconds);
  LARGE_INTEGER due;
  due.QuadPart = CaptureDueTime(seconds);
  if (!SetWaitableTimer(waitable.Get(), &due, 0, nullptr, nullptr, FALSE)) return;
  const HANDLE handles[2] = {waitable.Get(), stopEvent};
  const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  if (woke != WAIT_OBJECT_0 && woke != WAIT_OBJECT_0 + 1) {
    TraceLog(L"%d\u79d2\u5b9a\u6642\u5668\u51fa\u932f\u4e86", seconds);
    return;
  }
  TraceLog(L"%d\u79d2\u5b9a\u6642\u5668\u5230\u4e86", seconds);
  CancelWaitableTimer(waitable.Get());
  if (done) done();
  // Nothing of *timer after the callback: a stop or a rebuild that it ran on this thread may have
  // deleted the timer's owner.
  TraceLog(L"Thread shutdown...");
}

}  // namespace qel::utility

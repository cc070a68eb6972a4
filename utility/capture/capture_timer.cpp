#include "capture_timer.h"

#include "module_folder.h"
#include "trace_log.h"

namespace qel::utility {
namespace {

constexpr wchar_t kRelayClass[] = L"QelCaptureStopRelay";
constexpr UINT kStopMessage = WM_APP + 17;
constexpr UINT kWorkMessage = WM_APP + 18;

thread_local bool t_onTimerThread = false;

// What one timer thread needs, owned by that thread: nothing of the CaptureTimer, which a stop
// may delete while the thread still runs its callback.
struct TimerRun {
  int seconds = 0;
  CaptureDoneCallback done = nullptr;
  UniqueHandle stop;  // the thread's own handle of the owner's stop event
  std::shared_ptr<std::atomic<bool>> callbackBegun;
  // The owner's hand-over window and this run's number, and whether the owner still counts this
  // thread as its timer's: what the thread hands over without touching the owner.
  HWND relay = nullptr;
  uint32_t run = 0;
  std::shared_ptr<std::atomic<bool>> current;
};

thread_local const TimerRun* t_run = nullptr;

}  // namespace

LONGLONG CaptureDueTime(int seconds) { return -static_cast<LONGLONG>(seconds) * 10000000LL; }

bool OnCaptureTimerThread() { return t_onTimerThread; }

bool RequestStopFromThisTimerThread() {
  if (!t_run || !t_run->relay) return false;
  return PostMessageW(t_run->relay, kStopMessage, t_run->run, 0) != FALSE;
}

bool RequestWorkFromThisTimerThread(void (*work)()) {
  if (!t_run || !t_run->relay || !work || !t_run->current || !t_run->current->load()) return false;
  return PostMessageW(t_run->relay, kWorkMessage, 0, reinterpret_cast<LPARAM>(work)) != FALSE;
}

CaptureTimer::~CaptureTimer() {
  Stop();
  if (m_relay) {
    // Unhooked first: a window that another thread cannot destroy must not lead to this object.
    SetWindowLongPtrW(m_relay, GWLP_USERDATA, 0);
    DestroyWindow(m_relay);
    m_relay = nullptr;
    // The class names this module's window procedure: it must not outlive a module unloaded.
    UnregisterClassW(kRelayClass, OwnModuleHandle());
  }
}

bool CaptureTimer::Start(int seconds, CaptureDoneCallback done, std::function<void()> stop) {
  Stop();
  ++m_run;
  if (seconds <= 0) return false;
  m_seconds = seconds;
  m_done = done;
  m_stopOnOwner = std::move(stop);
  m_stopUnderWay = false;
  if (m_stopOnOwner && !CreateRelayWindow())
    TraceLog(L"CaptureTimer: no window for a stop from the done callback, error %lu",
             GetLastError());
  m_stopEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!m_stopEvent) return false;
  auto run = std::make_unique<TimerRun>();
  run->seconds = seconds;
  run->done = done;
  m_callbackBegun = std::make_shared<std::atomic<bool>>(false);
  run->callbackBegun = m_callbackBegun;
  run->relay = m_relay;
  run->run = m_run.load();
  m_current = std::make_shared<std::atomic<bool>>(true);
  run->current = m_current;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), m_stopEvent.Get(), GetCurrentProcess(), &copy,
                       SYNCHRONIZE, FALSE, 0)) {
    m_stopEvent.Reset();
    return false;
  }
  run->stop.Reset(copy);
  m_thread = std::make_unique<CMyThread>();
  if (!m_thread->Start(&CaptureTimerThread, run.get())) {
    m_thread.reset();
    m_stopEvent.Reset();
    return false;
  }
  run.release();  // the thread's now
  // The thread reads this only after its wait, which ends no earlier than a second from now or a
  // stop made after this returned.
  m_threadId = m_thread->ThreadId();
  return true;
}

void CaptureTimer::Stop() {
  if (!m_thread || m_stopping) return;
  ++m_run;
  const bool onTimerThread = OnTimerThread();
  if (!onTimerThread) m_stopUnderWay = true;
  CancelCaptureTimer(*this);
  // Waited for here, with the object in place, so that the callback still finds itself on the
  // timer thread while this stop waits; on the timer thread there is no wait. The wait handles
  // sent messages (the callback may be sending one to this thread's windows) and is bounded: a
  // callback that does not return in time is let go, since its thread touches nothing of this
  // object.
  if (!onTimerThread && m_callbackBegun && m_callbackBegun->load()) {
    // The time ran out and the callback began before this stop: it may be waiting for this very
    // thread (a message it sent, handled here, asked for the stop). Its thread is let go at once;
    // it touches nothing of this object and keeps the module loaded until it ends.
    m_thread->Detach();
  } else if (!onTimerThread) {
    m_stopping = true;
    if (!m_thread->WaitForEndHandlingSentMessages(kCaptureTimerStopWaitMs)) {
      TraceLog(L"CaptureTimer: the done callback has not returned after %lu ms; let go",
               kCaptureTimerStopWaitMs);
      m_thread->Detach();
    }
    m_stopping = false;
  }
  m_thread.reset();
  m_threadId = 0;
  if (m_current) m_current->store(false);
  m_current.reset();
  m_stopEvent.Reset();
  m_callbackBegun.reset();
}

bool CaptureTimer::RequestStopFromTimerThread() {
  if (m_stopUnderWay || !m_relay) return false;
  return PostMessageW(m_relay, kStopMessage, m_run.load(), 0) != FALSE;
}

bool CaptureTimer::RequestOnStartingThread(void (*work)()) {
  if (!m_relay || !work) return false;
  return PostMessageW(m_relay, kWorkMessage, 0, reinterpret_cast<LPARAM>(work)) != FALSE;
}

bool CaptureTimer::CreateRelayWindow() {
  if (m_relay) return true;
  WNDCLASSW wc{};
  wc.lpfnWndProc = &CaptureTimer::RelayProc;
  wc.hInstance = OwnModuleHandle();
  wc.lpszClassName = kRelayClass;
  if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  m_relay = CreateWindowExW(0, kRelayClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                            nullptr);
  if (!m_relay) return false;
  SetWindowLongPtrW(m_relay, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return true;
}

LRESULT CALLBACK CaptureTimer::RelayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kWorkMessage) {
    // Asked for by the program (a destroy from its callback): done whatever the run.
    if (auto work = reinterpret_cast<void (*)()>(lParam)) work();
    return 0;
  }
  if (message != kStopMessage) return DefWindowProcW(window, message, wParam, lParam);
  auto* timer = reinterpret_cast<CaptureTimer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // A request of a run that a stop or a new capture already ended is old news.
  if (!timer || static_cast<uint32_t>(wParam) != timer->m_run.load()) return 0;
  // A copy: the stop rebuilds the graph, which stops this timer.
  const std::function<void()> stop = timer->m_stopOnOwner;
  if (stop) stop();
  return 0;
}

void CancelCaptureTimer(CaptureTimer& timer) {
  if (timer.m_stopEvent) SetEvent(timer.m_stopEvent.Get());
}

void CaptureTimerThread(void* context) {
  const std::unique_ptr<TimerRun> run(static_cast<TimerRun*>(context));
  t_onTimerThread = true;
  t_run = run.get();
  const int seconds = run->seconds;
  const CaptureDoneCallback done = run->done;
  const HANDLE stopEvent = run->stop.Get();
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
  // Told before the call: a stop from now on may come from inside it.
  if (woke == WAIT_OBJECT_0) run->callbackBegun->store(true);
  if (done) done();
  TraceLog(L"Thread shutdown...");
}

}  // namespace qel::utility

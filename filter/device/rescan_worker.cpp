#include "rescan_worker.h"

#include <objbase.h>

#include <algorithm>
#include <utility>

#include "trace_log.h"

namespace tandro {

namespace {
struct ThreadStart {
  RescanWorker* worker;
  std::shared_ptr<void> owner;
};
}  // namespace

RescanWorker::RescanWorker(Hooks hooks, DWORD brokerWaitMs, DWORD silentMs)
    : hooks_(std::move(hooks)),
      brokerWaitMs_(brokerWaitMs),
      silentMs_(silentMs),
      cancel_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

RescanWorker::~RescanWorker() { Shutdown(); }

void RescanWorker::Request(Reason reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;
  cancelled_ = false;
  ResetEvent(cancel_.Get());
  if (running_) {
    Round next = reason == Reason::Run ? Round::Run : Round::FollowUp;
    if (wanted_ != Round::Run) wanted_ = next;
    return;
  }
  // The module's code runs until the thread has ended, whoever lets the module go meanwhile.
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&ThreadMain), &module))
    return;
  first_ = reason == Reason::Run ? Round::Run : Round::Heard;
  wanted_ = Round::None;
  auto start = std::make_unique<ThreadStart>();
  start->worker = this;
  if (hooks_.keepAlive) start->owner = hooks_.keepAlive();
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, ThreadMain, start.get(), 0, &id);
  if (!thread) {
    FreeLibrary(module);
    return;
  }
  start.release();
  threadId_ = id;
  running_ = true;
  // The thread this replaces has ended its work; nobody waits on its handle (Shutdown takes the
  // handle under this lock, and no thread starts once it did).
  thread_.Reset(thread);
}

void RescanWorker::Cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  SetEvent(cancel_.Get());
}

void RescanWorker::Shutdown() {
  UniqueHandle thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    cancelled_ = true;
    SetEvent(cancel_.Get());
    thread = std::move(thread_);
    if (threadId_ == GetCurrentThreadId()) return;
  }
  if (thread) WaitForSingleObject(thread.Get(), INFINITE);
}

bool RescanWorker::Running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

DWORD WINAPI RescanWorker::ThreadMain(void* param) {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThreadMain), &module);
  HRESULT co = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(param));
    // Touches nothing of the worker object after it returns: the owner, and the worker with it,
    // may go with this thread's hold.
    start->worker->Work();
  }
  if (SUCCEEDED(co)) CoUninitialize();
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

bool RescanWorker::WaitForRescan(bool fallback) {
  const ULONGLONG start = GetTickCount64(), deadline = start + brokerWaitMs_;
  uint64_t frames = hooks_.frames ? hooks_.frames() : 0;
  ULONGLONG lastFrameAt = start;
  for (;;) {
    if (cancelled_) return false;
    if (hooks_.rescanned()) return true;
    ULONGLONG now = GetTickCount64();
    if (hooks_.frames) {
      const uint64_t seen = hooks_.frames();
      if (seen != frames) {
        frames = seen;
        lastFrameAt = now;
      } else if (now - lastFrameAt >= silentMs_) {
        TraceLog(L"Re-bind: no frame for %lu ms and no word from the broker; binding anyway",
                 silentMs_);
        return true;
      }
    }
    if (now >= deadline) return fallback;
    DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(kRescanPollMs, deadline - now));
    if (WaitForSingleObject(cancel_.Get(), slice) == WAIT_OBJECT_0) return false;
  }
}

void RescanWorker::Work() {
  Round round;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    round = first_;
  }
  auto cancelled = [this] { return cancelled_.load(); };
  for (;;) {
    bool bind = round == Round::Run || WaitForRescan(round == Round::Heard);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Decided under the lock that Request takes, so no request falls between the decision and
      // the end.
      if (cancelled_) {
        running_ = false;
        return;
      }
      // What was asked for until now is served by the binding that follows.
      if (bind) wanted_ = Round::None;
    }
    if (bind) hooks_.rebind(cancelled);
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_ || wanted_ == Round::None) {
      running_ = false;
      return;
    }
    round = std::exchange(wanted_, Round::None);
  }
}

}  // namespace tandro

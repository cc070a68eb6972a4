// One thread running one function with one context pointer. Deleting a started object waits for
// its thread to end first, except on that thread itself (a thread cannot wait for its own end)
// and after Detach: there the object only lets go of the handle, and the thread runs on to its
// end. The thread holds a reference on this module until it has ended.
#pragma once

#include <windows.h>

#include "unique_handle.h"

namespace qel::utility {

class CMyThread {
 public:
  using ThreadFunction = void (*)(void* context);

  CMyThread() = default;
  ~CMyThread();
  CMyThread(const CMyThread&) = delete;
  CMyThread& operator=(const CMyThread&) = delete;

  // Starts the thread; false when it could not be created (or one was started already).
  bool Start(ThreadFunction function, void* context);
  // True on the thread that this object started.
  bool IsCurrentThread() const;
  // Waits for the thread's end up to the time; true when it has ended (or never started).
  bool WaitForEnd(DWORD ms) const;
  // The same, handling the messages that other threads send to this thread's windows meanwhile,
  // so a thread that sends one (and waits for its answer) can still come to its end.
  bool WaitForEndHandlingSentMessages(DWORD ms) const;
  // Lets go of the thread without waiting for it; the thread runs on to its end.
  void Detach();
  // The started thread's identifier; 0 before a start.
  DWORD ThreadId() const { return m_threadId; }

 private:
  static DWORD WINAPI Entry(void* self);

  ThreadFunction m_function = nullptr;
  void* m_context = nullptr;
  HMODULE m_module = nullptr;  // the thread's reference, given back as it ends
  UniqueHandle m_thread;
  DWORD m_threadId = 0;
};

}  // namespace qel::utility

#include "my_thread.h"

namespace qel::utility {

CMyThread::~CMyThread() {
  if (m_thread && !IsCurrentThread()) WaitForSingleObject(m_thread.Get(), INFINITE);
}

bool CMyThread::Start(ThreadFunction function, void* context) {
  if (m_thread || !function) return false;
  m_function = function;
  m_context = context;
  // The thread's own reference on this module: a thread let go may still be running here when
  // the program frees the library.
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&CMyThread::Entry), &module))
    module = nullptr;
  m_module = module;
  m_thread.Reset(CreateThread(nullptr, 0, &CMyThread::Entry, this, 0, &m_threadId));
  if (!m_thread && module) FreeLibrary(module);
  return m_thread.Valid();
}

bool CMyThread::IsCurrentThread() const { return m_thread && GetCurrentThreadId() == m_threadId; }

bool CMyThread::WaitForEnd(DWORD ms) const {
  return !m_thread || WaitForSingleObject(m_thread.Get(), ms) == WAIT_OBJECT_0;
}

bool CMyThread::WaitForEndHandlingSentMessages(DWORD ms) const {
  if (!m_thread) return true;
  const HANDLE thread = m_thread.Get();
  const ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now >= end ? 0 : static_cast<DWORD>(end - now);
    const DWORD woke = MsgWaitForMultipleObjectsEx(1, &thread, left, QS_SENDMESSAGE, 0);
    if (woke == WAIT_OBJECT_0) return true;
    if (woke != WAIT_OBJECT_0 + 1) return false;
    // Peeking hands the sent messages to their window procedures; nothing is taken from the
    // thread's posted queue.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    if (left == 0) return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
  }
}

void CMyThread::Detach() { m_thread.Reset(); }

DWORD WINAPI CMyThread::Entry(void* self) {
  // Copied first: the object may be deleted on this thread while the function runs.
  auto* thread = static_cast<CMyThread*>(self);
  const ThreadFunction function = thread->m_function;
  void* const context = thread->m_context;
  const HMODULE module = thread->m_module;
  function(context);
  if (module) FreeLibraryAndExitThread(module, 0);
  return 0;
}

}  // namespace qel::utility

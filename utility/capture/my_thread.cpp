#include "my_thread.h"

namespace qel::utility {

CMyThread::~CMyThread() {
  if (m_thread && !IsCurrentThread()) WaitForSingleObject(m_thread.Get(), INFINITE);
}

bool CMyThread::Start(ThreadFunction function, void* context) {
  if (m_thread || !function) return false;
  m_function = function;
  m_context = context;
  m_thread.Reset(CreateThread(nullptr, 0, &CMyThread::Entry, this, 0, &m_threadId));
  return m_thread.Valid();
}

bool CMyThread::IsCurrentThread() const { return m_thread && GetCurrentThreadId() == m_threadId; }

bool CMyThread::WaitForEnd(DWORD ms) const {
  return !m_thread || WaitForSingleObject(m_thread.Get(), ms) == WAIT_OBJECT_0;
}

DWORD WINAPI CMyThread::Entry(void* self) {
  // Copied first: the object may be deleted on this thread while the function runs.
  auto* thread = static_cast<CMyThread*>(self);
  const ThreadFunction function = thread->m_function;
  void* const context = thread->m_context;
  function(context);
  return 0;
}

}  // namespace qel::utility

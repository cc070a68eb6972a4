#include "register_port_mutex.h"

#include "contract_security.h"
#include "trace_log.h"

RegisterPortLock::RegisterPortLock() : m_mutex(OpenClientMutex(kRegisterPortMutexName)) {
  if (!m_mutex) {
    m_result = HRESULT_FROM_WIN32(GetLastError());
    if (SUCCEEDED(m_result)) m_result = E_FAIL;
    TraceLog(L"RegisterPortLock: no port mutex (%08lx)", static_cast<unsigned long>(m_result));
    return;
  }
  // An owner that died mid-access left the port in an unknown step; the next access starts with
  // an address step anyway, so an abandoned lock is taken like a released one.
  const DWORD waited = WaitForSingleObject(m_mutex.Get(), kRegisterPortWaitMs);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    m_result = S_OK;
    return;
  }
  m_result = HRESULT_FROM_WIN32(WAIT_TIMEOUT);
  TraceLog(L"RegisterPortLock: port busy past %lu ms", kRegisterPortWaitMs);
}

RegisterPortLock::~RegisterPortLock() {
  if (Held()) ReleaseMutex(m_mutex.Get());
}

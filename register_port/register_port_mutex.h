// The one lock of the controller's two-step register port. Every caller that selects a bank and
// then addresses and reads or writes a register (the filter builds and the utility library, in any
// process) holds it across all of those steps, so no two callers interleave on the port.
#pragma once

#include <windows.h>

#include "broker_contract.h"
#include "unique_handle.h"

inline constexpr const wchar_t kRegisterPortMutexName[] =
    L"Global\\RegisterPort_Mutex__" QEL_CONTRACT_SUFFIX;

// How long a caller waits for another caller's access (a whole register file at most).
inline constexpr DWORD kRegisterPortWaitMs = 10000;

// Holds the port lock while it lives. Recursive within one thread (a held lock may be taken again),
// so a caller holding it across a sequence can call the primitives that take it themselves.
class RegisterPortLock {
 public:
  RegisterPortLock();
  ~RegisterPortLock();
  RegisterPortLock(const RegisterPortLock&) = delete;
  RegisterPortLock& operator=(const RegisterPortLock&) = delete;

  // S_OK when held; HRESULT_FROM_WIN32(WAIT_TIMEOUT) when another caller kept it past the wait,
  // or the error that kept the mutex from being opened. A caller that does not hold it must not
  // touch the port.
  HRESULT Result() const { return m_result; }
  bool Held() const { return m_result == S_OK; }

 private:
  UniqueHandle m_mutex;
  HRESULT m_result = E_FAIL;
};

// A recursive critical section and its scope guard; filter state locks must be re-entrant because
// the graph calls back into a filter while the filter holds its own lock.
#pragma once

#include <windows.h>

namespace qel::dshow {

class CritSec {
 public:
  CritSec() { InitializeCriticalSection(&cs_); }
  ~CritSec() { DeleteCriticalSection(&cs_); }
  CritSec(const CritSec&) = delete;
  CritSec& operator=(const CritSec&) = delete;
  void Lock() { EnterCriticalSection(&cs_); }
  void Unlock() { LeaveCriticalSection(&cs_); }

 private:
  CRITICAL_SECTION cs_;
};

class AutoLock {
 public:
  explicit AutoLock(CritSec* cs) : cs_(cs) { cs_->Lock(); }
  ~AutoLock() { cs_->Unlock(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  CritSec* cs_;
};

}  // namespace qel::dshow

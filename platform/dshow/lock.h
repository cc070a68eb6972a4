// A recursive critical section and its scope guard; filter state locks must be re-entrant because
// the graph calls back into a filter while the filter holds its own lock. And the scope guard of
// an SRW lock, for the streaming paths' short locks that condition variables wait on.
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

class SrwGuard {
 public:
  explicit SrwGuard(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockExclusive(lock_); }
  ~SrwGuard() { ReleaseSRWLockExclusive(lock_); }
  SrwGuard(const SrwGuard&) = delete;
  SrwGuard& operator=(const SrwGuard&) = delete;

 private:
  SRWLOCK* lock_;
};

}  // namespace qel::dshow

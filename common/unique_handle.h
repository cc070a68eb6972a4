// Owners of kernel handles and mapped views: closed when the owner ends.
#pragma once

#include <windows.h>

#include <utility>

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : m_h(h) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& o) noexcept : m_h(o.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE Get() const { return m_h; }
  // Null and INVALID_HANDLE_VALUE both mean "no handle": APIs disagree on which they return.
  bool Valid() const { return m_h != nullptr && m_h != INVALID_HANDLE_VALUE; }
  explicit operator bool() const { return Valid(); }
  HANDLE Release() { return std::exchange(m_h, nullptr); }
  void Reset(HANDLE h = nullptr) {
    if (Valid()) CloseHandle(m_h);
    m_h = h;
  }

 private:
  HANDLE m_h = nullptr;
};

// Releases an owned mutex on scope exit.
class MutexLock {
 public:
  MutexLock() = default;
  explicit MutexLock(HANDLE mutex) : m_mutex(mutex) {}
  ~MutexLock() {
    if (m_mutex) ReleaseMutex(m_mutex);
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  HANDLE m_mutex = nullptr;
};

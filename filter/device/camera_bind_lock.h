// The lock of the camera's bind sequence. Binding shows the camera's device key (the broker's
// import), lists the video devices and hides the key again (the broker's delete); one process's
// delete would hide the key from another process that lists at that moment, so every process holds
// this one named lock across the whole sequence.
#pragma once

#include <windows.h>

#include "broker_contract.h"
#include "unique_handle.h"

namespace tandro {

inline constexpr wchar_t kCameraBindMutexName[] = L"Global\\CameraBind_Mutex__" QEL_CONTRACT_SUFFIX;
// How long a bind waits for another process's bind: a few broker round trips.
inline constexpr DWORD kCameraBindWaitMs = 15000;

// Holds the lock while it lives; Held() is false when the wait ran out or the lock could not be
// opened: the caller then has not looked for the camera, and keeps the one it has.
class CameraBindLock {
 public:
  explicit CameraBindLock(DWORD waitMs = kCameraBindWaitMs);
  ~CameraBindLock();
  CameraBindLock(const CameraBindLock&) = delete;
  CameraBindLock& operator=(const CameraBindLock&) = delete;
  bool Held() const { return held_; }

 private:
  UniqueHandle mutex_;
  bool held_ = false;
};

}  // namespace tandro

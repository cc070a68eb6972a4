#include "camera_bind_lock.h"

#include "contract_security.h"
#include "trace_log.h"

namespace tandro {

CameraBindLock::CameraBindLock(DWORD waitMs) : mutex_(OpenClientMutex(kCameraBindMutexName)) {
  if (!mutex_) {
    TraceLog(L"Camera bind: no bind lock (%lu)", GetLastError());
    return;
  }
  // A process that died mid-bind left the key as the broker's last command did; the next bind
  // starts with an import anyway.
  DWORD waited = WaitForSingleObject(mutex_.Get(), waitMs);
  held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  if (!held_) TraceLog(L"Camera bind: another process kept the bind lock past %lu ms", waitMs);
}

CameraBindLock::~CameraBindLock() {
  if (held_) ReleaseMutex(mutex_.Get());
}

}  // namespace tandro

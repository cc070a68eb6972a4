/*
 * Maps one device's state as a named, file-backed section that every process opening the same
 * device path shares, guarded by a named mutex. Open derives the key, creates the mutex and then,
 * under that lock, opens or creates the backing file and maps sizeof(SimCameraState). It
 * reinitialises the content when the magic, version or size does not match. Lock and Unlock count
 * nesting, so the holder's pid and tid stored in the state are set at the outermost acquire and
 * cleared at the outermost release. Close releases everything in reverse order; the destructor
 * calls it, and so does Open before it starts.
 */
#include "sim_camera_state.h"

#include "sim_controls.h"
#include "sim_register_port.h"
#include "sim_record.h"

#include <cstdio>
#include <cstring>

namespace qel::sim {

std::wstring SimStateFolder() { return SimPrefixFolder(); }

SimCameraDevice::~SimCameraDevice() { Close(); }

// Each handle is reset after it is closed, so Close can run again, as the destructor does after an
// explicit Close or a failed Open.
void SimCameraDevice::Close() {
  if (state_) UnmapViewOfFile(state_);
  state_ = nullptr;
  if (mapping_) CloseHandle(mapping_);
  mapping_ = nullptr;
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  if (mutex_) CloseHandle(mutex_);
  mutex_ = nullptr;
}

void SimCameraDevice::Lock() {
  // Past kSimLockReportMs (10000 ms), the holder recorded in the state is reported once and the
  // wait goes on without a bound.
  if (WaitForSingleObject(mutex_, kSimLockReportMs) == WAIT_TIMEOUT) {
    wchar_t text[400];
    std::swprintf(text, 400,
                  L"sim camera: pid %lu tid %lu has waited %lu ms for the state lock of %ls, held "
                  L"by pid %lu tid %lu\n",
                  GetCurrentProcessId(), GetCurrentThreadId(), kSimLockReportMs, key_.c_str(),
                  state_ ? static_cast<unsigned long>(state_->lockHolderPid) : 0ul,
                  state_ ? static_cast<unsigned long>(state_->lockHolderTid) : 0ul);
    std::fputws(text, stderr);
    std::fflush(stderr);
    OutputDebugStringW(text);
    WaitForSingleObject(mutex_, INFINITE);
  }
  // lockDepth_ counts this object's nested acquires, so only the outermost one records the holder.
  if (lockDepth_++ == 0 && state_) {
    state_->lockHolderPid = GetCurrentProcessId();
    state_->lockHolderTid = GetCurrentThreadId();
  }
}

void SimCameraDevice::Unlock() {
  if (--lockDepth_ == 0 && state_) {
    state_->lockHolderPid = 0;
    state_->lockHolderTid = 0;
  }
  ReleaseMutex(mutex_);
}

HRESULT SimCameraDevice::Open(const std::wstring& devicePath, SimModel forceModel) {
  Close();
  path_ = devicePath;
  key_ = SimDeviceKey(devicePath);
  // An empty key fails before any handle is created.
  if (key_.empty()) return E_INVALIDARG;
  mutex_ = CreateMutexW(nullptr, FALSE, SimMutexName(key_).c_str());
  if (!mutex_) return HRESULT_FROM_WIN32(GetLastError());
  // The lock is held while the file is checked and initialised, so two processes opening at once
  // do not both initialise it.
  SimStateLock lock(this);

  const DWORD size = sizeof(SimCameraState);
  const std::wstring file = SimStateFolder() + L"\\" + SimBackingFileName(key_);
  // OPEN_ALWAYS reuses an existing backing file or creates an empty one.
  file_ = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  // A file shorter than the state is extended to its size, and the section name lets every process
  // map the same section.
  mapping_ = CreateFileMappingW(file_, nullptr, PAGE_READWRITE, 0, size, SimSectionName(key_).c_str());
  if (!mapping_) return HRESULT_FROM_WIN32(GetLastError());
  state_ = static_cast<SimCameraState*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, size));
  if (!state_) return HRESULT_FROM_WIN32(GetLastError());

  // A file of another layout (or a new, zeroed one) starts over as a freshly plugged device.
  if (state_->magic != kSimStateMagic || state_->version != kSimStateVersion || state_->size != size) {
    std::memset(state_, 0, size);
    // These defaults stand when the device path carries no VID and PID.
    unsigned vid = kSimVid, pid = kSimPid3Mp;
    SimParseVidPid(devicePath, &vid, &pid);
    state_->magic = kSimStateMagic;
    state_->version = kSimStateVersion;
    state_->size = size;
    state_->vid = vid;
    state_->pid = pid;
    // A nonzero forceModel wins; otherwise the model follows the PID.
    state_->model = static_cast<uint32_t>(static_cast<unsigned>(forceModel) ? forceModel : ModelForPid(pid));
    state_->plugged = 1;
    state_->registerFailHresult = static_cast<int32_t>(HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
    state_->extensionUnitNode = kRegisterNodeId;
    ResetRegisters(state_);
    ResetControlConfigs(state_);
    ResetControls(state_);
  } else if (static_cast<unsigned>(forceModel)) {
    state_->model = static_cast<uint32_t>(forceModel);
  }
  return S_OK;
}

void SimCameraDevice::PowerCycle() {
  // Control configs and fault settings are left as they are; only registers, port state and
  // control values return to power-on.
  SimStateLock lock(this);
  ResetRegisters(state_);
  ResetControls(state_);
  ++state_->powerCycles;
}

}  // namespace qel::sim

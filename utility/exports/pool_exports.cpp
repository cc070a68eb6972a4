// Exports on the pool and the cameras as such: creation, count, identity, running state, rescan.
// setupapi.h brings strsafe.h, which would rename the standard formatting functions.
#define STRSAFE_NO_DEPRECATE
#include <windows.h>
#include <setupapi.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>

#include "library_state.h"
#include "qel_utility.h"
#include "register_port_mutex.h"
#include "trace_log.h"
#include "capture_timer.h"
#include "video_preview_device.h"
#include "video_state.h"

using namespace qel::utility;

namespace {

constexpr uint32_t kBankSelectRegister = 0xD160;
constexpr uint32_t kRunningStateRegister = 0x622;

void ScanHex(const std::wstring& text, int32_t* out) {
  unsigned int v = 0;
  if (std::swscanf(text.c_str(), L"%x", &v) == 1) *out = static_cast<int32_t>(v);
}

// {6BDD1FC6-810F-11D0-BEC7-08002BE2092F}: the Image device setup class.
constexpr GUID kImageClass = {
    0x6bdd1fc6, 0x810f, 0x11d0, {0xbe, 0xc7, 0x08, 0x00, 0x2b, 0xe2, 0x09, 0x2f}};

}  // namespace

QEL_API int32_t QEL_CALL QEL_CreateDeviceObject() {
  StartLibraryCom();
  if (!g_pQuorvelAPool) g_pQuorvelAPool = new QuorvelAPool();
  if (g_pQuorvelAPool->m_nDeviceCount == 0) {
    // Only what this call made goes: the pool (and the library's COM start with it).
    delete g_pQuorvelAPool;
    g_pQuorvelAPool = nullptr;
    EndLibraryCom();
    return -2;
  }
  return 0;
}

namespace {

// The library's COM start lives as long as a pool or a video object does: a destroy whose end
// was deferred leaves it to a pool or an object made again meanwhile.
void EndLibraryComUnlessInUse() {
  if (!g_pQuorvelAPool && !g_pVD) EndLibraryCom();
}

// What a destroy from another thread leaves to the thread inside a video export.
void EndVideoSideAndCom() {
  EndVideoSupport();
  EndLibraryComUnlessInUse();
}

}  // namespace

QEL_API void QEL_CALL QEL_DestoryDeviceObject() {
  // From a done callback, on a timer thread: the objects belong to the program's thread, which may
  // be waiting for this very thread; the destroy is handed to it.
  if (OnCaptureTimerThread()) {
    if (!RequestWorkFromThisTimerThread(&QEL_DestoryDeviceObject))
      TraceLog(L"QEL_DestoryDeviceObject: refused on the timer thread of a finished capture");
    return;
  }
  VideoCallScope call;
  delete g_pQuorvelAPool;
  g_pQuorvelAPool = nullptr;
  if (!call.Admitted()) {
    // Another thread is inside a video export: the video side ends when that export returns.
    if (!HandOverToHolder(&EndVideoSideAndCom)) QEL_DestoryDeviceObject();
    return;
  }
  // Inside another video export (from a message handler) the video side ends when that returns.
  // The video object, the worker pool and GDI+ before COM ends; inside another export, whose COM
  // objects are still in use, COM ends once that export has returned.
  EndVideoSupport();
  RunWhenOutermost(&EndLibraryComUnlessInUse);
}

QEL_API int32_t QEL_CALL QEL_HowManyQELDevices() {
  return GuardDevice0() ? g_pQuorvelAPool->m_nDeviceCount : 0;
}

QEL_API int32_t QEL_CALL QEL_IsDeviceExist() {
  GuardDevice0();
  return 1;
}

QEL_API int32_t QEL_CALL QEL_IsQELDeviceRunning() {
  QuorvelADevice* device = GuardDevice0();
  if (!device) return 0;
  uint32_t value = 0;
  // The bank stays selected for the read that follows.
  RegisterPortLock lock;
  // Held past its wait by another caller (its own trace says so): no answer, so not running.
  if (!lock.Held()) return 0;
  device->WriteRegister(kBankSelectRegister, 2);
  device->ReadRegister(kRunningStateRegister, &value);
  return value == 1 ? 1 : 0;
}

QEL_API int32_t QEL_CALL QEL_RescanQELDevice() {
  if (!GuardDevice0()) return 0;
  g_pQuorvelAPool->RescanDevice();
  return 1;
}

QEL_API int32_t QEL_CALL QEL_GetDriverType(int32_t* type) {
  if (!type) return -4;
  QuorvelADevice* device = GuardDevice0();
  if (!device) {
    *type = -1;
    return 1;
  }
  *type = device->m_nDriverType;
  return 0;
}

QEL_API int32_t QEL_CALL QEL_GetDriverTypeByIdx(int32_t* type, int32_t index) {
  if (!type) return -4;
  QuorvelADevice* device = GuardDeviceByIdx(index);
  if (!device) {
    *type = -1;
    return 1;
  }
  *type = device->m_nDriverType;
  return 0;
}

QEL_API int32_t QEL_CALL QEL_GetVIDPID(int32_t* vid, int32_t* pid) {
  if (!vid || !pid) return -4;
  if (!GuardDevice0()) return 1;
  ScanHex(g_pQuorvelAPool->m_strVID, vid);
  ScanHex(g_pQuorvelAPool->m_strPID, pid);
  return 0;
}

QEL_API int32_t QEL_CALL QEL_GetVIDPIDByIdx(int32_t* vid, int32_t* pid, int32_t index) {
  if (!vid || !pid) return -4;
  QuorvelADevice* device = GuardDeviceByIdx(index);
  if (!device) {
    TraceLog(L"QEL_GetVIDPIDByIdx:CheckQuorvelInterfacePointer failed!idx=%d", index);
    return 1;
  }
  *vid = device->m_nVID;
  *pid = device->m_nPID;
  return 0;
}

QEL_API int32_t QEL_CALL QEL_GetDevicePathByIdx(char* buffer, int32_t index) {
  if (!buffer) return -4;
  QuorvelADevice* device = GuardDeviceByIdx(index);
  if (!device) {
    TraceLog(L"QEL_GetVIDPIDByIdx:CheckQuorvelInterfacePointer failed!idx=%d", index);
    return 1;
  }
  // The caller's buffer holds 260 bytes; a conversion that needs more is refused.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, device->m_strDevicePath.c_str(), -1, buffer,
                                        static_cast<int>(kDevicePathChars), nullptr, nullptr);
  if (bytes == 0) {
    buffer[0] = '\0';
    TraceLog(L"QEL_GetDevicePathByIdx: path of device %d does not fit", index);
    return 1;
  }
  return 0;
}

QEL_API int32_t QEL_CALL QEL_GetDevicePathByIdxU(wchar_t* buffer, int32_t index) {
  if (!buffer) return -4;
  QuorvelADevice* device = GuardDeviceByIdx(index);
  if (!device) {
    TraceLog(L"QEL_GetVIDPIDByIdx:CheckQuorvelInterfacePointer failed!idx=%d", index);
    return 1;
  }
  // The enumeration gives no slot to a path of kDevicePathChars or more.
  const std::wstring& path = device->m_strDevicePath;
  const size_t n = path.size() < kDevicePathChars ? path.size() : kDevicePathChars - 1;
  wmemcpy(buffer, path.c_str(), n);
  buffer[n] = L'\0';
  return 0;
}

QEL_API int32_t QEL_CALL QEL_CheckVIDPID(int32_t vid, int32_t pid) {
  wchar_t wanted[32];
  swprintf(wanted, 32, L"USB\\VID_%04X&PID_%04X", static_cast<unsigned>(vid),
           static_cast<unsigned>(pid));
  HDEVINFO set = SetupDiGetClassDevsW(&kImageClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return -2;
  int32_t result = -2;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof(info);
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
    wchar_t ids[256 + 1] = {};  // 512 bytes, and a terminator of our own
    if (!SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_HARDWAREID, nullptr,
                                           reinterpret_cast<BYTE*>(ids), 512, nullptr))
      continue;
    for (wchar_t* c = ids; *c; ++c) *c = static_cast<wchar_t>(std::towupper(*c));
    if (std::wcsstr(ids, wanted)) {
      result = 0;
      break;
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return result;
}

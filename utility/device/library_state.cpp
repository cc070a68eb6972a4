/*
 * Holds the pool pointer that every export reads, and the library's own COM start. The guards
 * check the pool, then the slot, then the device count. Start and end of COM pair up by thread.
 */
#include "library_state.h"

#include <objbase.h>

#include "trace_log.h"

namespace qel::utility {

QuorvelAPool* g_pQuorvelAPool = nullptr;

namespace {
// Set only after CoInitializeEx succeeded, so a failed start is never undone. g_comThread keeps
// the starting thread, because CoUninitialize must run on the thread that initialized.
bool g_bComInitialized = false;
DWORD g_comThread = 0;
}  // namespace

QuorvelADevice* GuardDevice0() {
  if (!g_pQuorvelAPool) {
    TraceLog(L"g_pQuorvelAPool is NULL");
    return nullptr;
  }
  if (!g_pQuorvelAPool->m_pQuorvelA[0]) {
    TraceLog(L"g_pQuorvelAPool->m_pQuorvelA[0] is NULL");
    return nullptr;
  }
  if (g_pQuorvelAPool->m_nDeviceCount == 0) {
    TraceLog(L"NO QEL Device!");
    return nullptr;
  }
  return g_pQuorvelAPool->m_pQuorvelA[0];
}

QuorvelADevice* GuardDeviceByIdx(int32_t index) {
  if (!g_pQuorvelAPool) {
    TraceLog(L"g_pQuorvelAPool is NULL");
    return nullptr;
  }
  // An index outside 0..kMaxDevices-1 counts as an empty slot, so the array is never read out of
  // range. For example, -1 gives null and a trace naming -1.
  QuorvelADevice* device =
      index >= 0 && index < kMaxDevices ? g_pQuorvelAPool->m_pQuorvelA[index] : nullptr;
  if (!device) {
    TraceLog(L"g_pQuorvelAPool->m_pQuorvelA[%d] is NULL", index);
    return nullptr;
  }
  if (g_pQuorvelAPool->m_nDeviceCount == 0) {
    TraceLog(L"NO QEL Device!");
    return nullptr;
  }
  return device;
}

void StartLibraryCom() {
  if (g_bComInitialized) return;
  if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    g_bComInitialized = true;
    g_comThread = GetCurrentThreadId();
  }
}

void EndLibraryCom() {
  // A call from another thread changes nothing, so the starting thread can still end COM later.
  if (!g_bComInitialized || g_comThread != GetCurrentThreadId()) return;
  CoUninitialize();
  g_bComInitialized = false;
  g_comThread = 0;
}

}  // namespace qel::utility

/*
 * Defines the globals the filter objects of one process share and a count of live filter objects,
 * with one lazily built recursive mutex serialising the count's changes.
 */
#include "module_state.h"

namespace tandro {

VideoDevice* g_pVD = nullptr;
CTandro* g_pFilter = nullptr;
CTandroStream* g_pCTandroStream = nullptr;
int32_t g_restrictedHost = 0;
int64_t g_runClockTime = 0;
int32_t g_firstFrameDelivered = 0;
ULONG_PTR g_gdiplusToken = 0;

namespace {
// Changed only under ModuleMutex.
long g_liveFilters = 0;
}

// A function-local static, so the mutex exists at first use whatever the order of static
// initialisation across files.
std::recursive_mutex& ModuleMutex() {
  static std::recursive_mutex m;
  return m;
}

void FilterCreated() {
  std::lock_guard<std::recursive_mutex> lock(ModuleMutex());
  ++g_liveFilters;
}

bool FilterDestroyed() {
  std::lock_guard<std::recursive_mutex> lock(ModuleMutex());
  return --g_liveFilters == 0;
}

void QELVideoDeviceDettach() { g_pFilter = nullptr; }

}  // namespace tandro

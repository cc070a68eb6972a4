// gdiplus.h brings strsafe.h, which would rename the standard formatting functions.
#define STRSAFE_NO_DEPRECATE
#include "video_state.h"

#include <windows.h>

#include <gdiplus.h>

#include <memory>
#include <vector>

#include "trace_log.h"
#include "video_preview_device.h"
#include "worker_pool.h"

namespace qel::utility {

VideoPreviewDevice* g_pVD = nullptr;

namespace {

// The pool's owner. Only EndVideoSupport stops the pool: at the library's detach (a program that
// ends or frees the library without QEL_DestoryDeviceObject) joining the workers would hang, so the
// slot then lets go of the pool and leaves its threads to the process's end.
class WorkerPoolSlot {
 public:
  ~WorkerPoolSlot() { (void)pool_.release(); }
  std::unique_ptr<WorkerPool>& Get() { return pool_; }

 private:
  std::unique_ptr<WorkerPool> pool_;
};

WorkerPoolSlot g_workerPool;
// A reference of our own on this module while the video side runs threads and graphs in it, so a
// program that frees the library without QEL_DestoryDeviceObject leaves the code they run mapped.
HMODULE g_moduleHold = nullptr;
bool g_gdiplusStarted = false;
ULONG_PTR g_gdiplusToken = 0;
uint32_t g_generation = 0;
int g_callDepth = 0;
int g_modalDepth = 0;
// Replaced or ended inside another export: deleted when the outermost one returns.
std::vector<std::unique_ptr<VideoPreviewDevice>> g_abandoned;
bool g_endDeferred = false;
std::vector<void (*)()> g_deferredWork;
}  // namespace

void RunWhenOutermost(void (*work)()) {
  if (g_callDepth > 1) {
    g_deferredWork.push_back(work);
    return;
  }
  work();
}

VideoCallScope::VideoCallScope() { ++g_callDepth; }

VideoCallScope::~VideoCallScope() {
  if (--g_callDepth > 0) return;
  // Outermost: nothing holds the abandoned objects any more. Deleting one can let messages
  // through (its timer's wait), so the list is taken first and the depth kept up meanwhile.
  ++g_callDepth;
  while (!g_abandoned.empty()) {
    std::vector<std::unique_ptr<VideoPreviewDevice>> objects;
    objects.swap(g_abandoned);
    objects.clear();
  }
  const bool end = g_endDeferred;
  g_endDeferred = false;
  --g_callDepth;
  if (end) EndVideoSupport();
  std::vector<void (*)()> work;
  work.swap(g_deferredWork);
  for (void (*w)() : work) w();
}

LibraryModalScope::LibraryModalScope() { ++g_modalDepth; }

LibraryModalScope::~LibraryModalScope() { --g_modalDepth; }

bool LibraryModalRunning() { return g_modalDepth > 0; }

int32_t RefuseWhileModal(const wchar_t* exportName) {
  TraceLog(L"%ls: refused while a dialog or pause of the library runs", exportName);
  return VFW_E_WRONG_STATE;
}

void StartVideoSupport() {
  // A video side ended from inside an export and started again before that export returned stays.
  g_endDeferred = false;
  if (!g_gdiplusStarted) {
    Gdiplus::GdiplusStartupInput input;  // version 1, no debug callback, its own thread
    if (Gdiplus::GdiplusStartup(&g_gdiplusToken, &input, nullptr) == Gdiplus::Ok)
      g_gdiplusStarted = true;
  }
  if (!g_moduleHold &&
      !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&StartVideoSupport), &g_moduleHold))
    g_moduleHold = nullptr;
  if (!g_workerPool.Get()) {
    g_workerPool.Get() = std::make_unique<WorkerPool>();
    g_workerPool.Get()->Start();
  }
}

void EndVideoSupport() {
  if (g_callDepth > 1) {
    // Inside another export: the object goes now as far as the exports can see, the renderer's
    // pool and GDI+ when the outer export has returned.
    ReplaceVideoObject(nullptr);
    g_endDeferred = true;
    return;
  }
  ReplaceVideoObject(nullptr);
  g_workerPool.Get().reset();
  if (g_gdiplusStarted) {
    Gdiplus::GdiplusShutdown(g_gdiplusToken);
    g_gdiplusStarted = false;
    g_gdiplusToken = 0;
  }
  // The caller still holds its own reference: this one is never the last.
  if (g_moduleHold) FreeLibrary(g_moduleHold);
  g_moduleHold = nullptr;
}

void ReplaceVideoObject(VideoPreviewDevice* device) {
  std::unique_ptr<VideoPreviewDevice> old(g_pVD);
  g_pVD = nullptr;
  if (old && g_callDepth > 1) {
    old->Abandon();
    g_abandoned.push_back(std::move(old));
  }
  old.reset();
  g_pVD = device;
  ++g_generation;
}

uint32_t VideoObjectGeneration() { return g_generation; }

WorkerPool* LibraryWorkerPool() { return g_workerPool.Get().get(); }

}  // namespace qel::utility

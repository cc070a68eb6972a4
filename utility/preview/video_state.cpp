// gdiplus.h brings strsafe.h, which would rename the standard formatting functions.
#define STRSAFE_NO_DEPRECATE
#include "video_state.h"

#include <windows.h>

#include <gdiplus.h>

#include <atomic>
#include <memory>
#include <mutex>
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
// Per thread: a call from another thread cannot re-enter this thread's dialogs.
thread_local int t_callDepth = 0;
thread_local int t_modalDepth = 0;
// Held by the holder only: replaced or ended inside another export, deleted when the outermost
// one returns.
std::vector<std::unique_ptr<VideoPreviewDevice>> g_abandoned;
bool g_endDeferred = false;
// The holder and what other calls left to it.
std::mutex g_holdLock;
DWORD g_holder = 0;
std::vector<void (*)()> g_deferredWork;
uint32_t g_keptStop = 0;
std::atomic<uint32_t> g_recording{0};
std::atomic<uint32_t> g_recordings{0};

// A kept stop, on the holder at its outermost return: back to preview only, as QEL_StopCapture.
void CarryOutStop(uint32_t serial) {
  VideoPreviewDevice* d = g_pVD;
  if (!d || serial != g_recording.load()) return;
  TraceLog(L"QEL_StopCapture: the kept stop is carried out");
  if (d->BuildDesiredGraph() != 1) d->RunGraph();
}
}  // namespace

void RunWhenOutermost(void (*work)()) {
  {
    std::lock_guard<std::mutex> lock(g_holdLock);
    const bool otherHolds = g_holder != 0 && g_holder != GetCurrentThreadId();
    if (t_callDepth > 1 || otherHolds) {
      g_deferredWork.push_back(work);
      return;
    }
  }
  work();
}

bool HandOverToHolder(void (*work)()) {
  std::lock_guard<std::mutex> lock(g_holdLock);
  if (g_holder == 0 || g_holder == GetCurrentThreadId()) return false;
  g_deferredWork.push_back(work);
  return true;
}

VideoCallScope::VideoCallScope() {
  if (t_callDepth > 0) {
    ++t_callDepth;
    admitted_ = true;
    return;
  }
  std::lock_guard<std::mutex> lock(g_holdLock);
  if (g_holder != 0) return;
  g_holder = GetCurrentThreadId();
  t_callDepth = 1;
  admitted_ = true;
}

bool VideoCallScope::Nested() const { return t_callDepth > 1; }

VideoCallScope::~VideoCallScope() {
  if (!admitted_) return;
  if (t_callDepth > 1) {
    --t_callDepth;
    return;
  }
  // Outermost: nothing holds the abandoned objects any more. Deleting one can let messages
  // through (its timer's wait), so the list is taken first and the depth kept meanwhile: exports
  // from handlers then are nested, and what they leave is taken up by the next round.
  for (;;) {
    while (!g_abandoned.empty()) {
      std::vector<std::unique_ptr<VideoPreviewDevice>> objects;
      objects.swap(g_abandoned);
      objects.clear();
    }
    if (g_endDeferred) {
      g_endDeferred = false;
      EndVideoSupport();
      continue;
    }
    std::vector<void (*)()> work;
    uint32_t stop = 0;
    {
      std::lock_guard<std::mutex> lock(g_holdLock);
      work.swap(g_deferredWork);
      stop = g_keptStop;
      g_keptStop = 0;
      if (work.empty() && stop == 0) {
        g_holder = 0;
        t_callDepth = 0;
        return;
      }
    }
    for (void (*w)() : work) w();
    if (stop != 0) CarryOutStop(stop);
  }
}

int32_t RefuseForOtherThread(const char* exportName) {
  TraceLog(L"%hs: refused while another thread is inside an export of the video side", exportName);
  return VFW_E_WRONG_STATE;
}

LibraryModalScope::LibraryModalScope() { ++t_modalDepth; }

LibraryModalScope::~LibraryModalScope() { --t_modalDepth; }

bool LibraryModalRunning() { return t_modalDepth > 0; }

int32_t RefuseWhileModal(const wchar_t* exportName) {
  TraceLog(L"%ls: refused while a dialog or pause of the library runs", exportName);
  return VFW_E_WRONG_STATE;
}

uint32_t BeginRecording() {
  const uint32_t serial = ++g_recordings;
  g_recording = serial;
  return serial;
}

void EndRecording() { g_recording = 0; }

uint32_t CurrentRecording() { return g_recording.load(); }

bool KeepStop(uint32_t serial) {
  if (serial == 0) return true;
  std::lock_guard<std::mutex> lock(g_holdLock);
  const bool otherHolds = g_holder != 0 && g_holder != GetCurrentThreadId();
  if (t_callDepth <= 1 && !otherHolds) return false;
  g_keptStop = serial;
  return true;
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
  if (t_callDepth > 1) {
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
  EndRecording();
  if (old && t_callDepth > 1) {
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

// gdiplus.h brings strsafe.h, which would rename the standard formatting functions.
#define STRSAFE_NO_DEPRECATE
#include "video_state.h"

#include <windows.h>

#include <gdiplus.h>

#include <memory>

#include "video_preview_device.h"
#include "worker_pool.h"

namespace qel::utility {

VideoPreviewDevice* g_pVD = nullptr;

namespace {
std::unique_ptr<WorkerPool> g_workerPool;
bool g_gdiplusStarted = false;
ULONG_PTR g_gdiplusToken = 0;
uint32_t g_generation = 0;
}  // namespace

void StartVideoSupport() {
  if (!g_gdiplusStarted) {
    Gdiplus::GdiplusStartupInput input;  // version 1, no debug callback, its own thread
    if (Gdiplus::GdiplusStartup(&g_gdiplusToken, &input, nullptr) == Gdiplus::Ok)
      g_gdiplusStarted = true;
  }
  if (!g_workerPool) {
    g_workerPool = std::make_unique<WorkerPool>();
    g_workerPool->Start();
  }
}

void EndVideoSupport() {
  ReplaceVideoObject(nullptr);
  g_workerPool.reset();
  if (g_gdiplusStarted) {
    Gdiplus::GdiplusShutdown(g_gdiplusToken);
    g_gdiplusStarted = false;
    g_gdiplusToken = 0;
  }
}

void ReplaceVideoObject(VideoPreviewDevice* device) {
  VideoPreviewDevice* old = g_pVD;
  g_pVD = nullptr;
  delete old;
  g_pVD = device;
  ++g_generation;
}

uint32_t VideoObjectGeneration() { return g_generation; }

WorkerPool* LibraryWorkerPool() { return g_workerPool.get(); }

}  // namespace qel::utility

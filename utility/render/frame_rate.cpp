#include "frame_rate.h"

#include <windows.h>

#include <atomic>

namespace qel::utility {
namespace {

// Touched by the one preview streaming thread; atomics only so a test thread may reset them.
std::atomic<uint32_t> g_intervalStart{0};
std::atomic<int32_t> g_framesInInterval{0};

}  // namespace

void CountFrame(uint32_t now, int32_t* fps) {
  const uint32_t start = g_intervalStart.load();
  if (start != 0) {
    const uint32_t elapsed = now - start;  // wraps with the tick count
    if (elapsed <= 1000) {
      g_framesInInterval.fetch_add(1);
      return;
    }
    if (fps != nullptr) *fps = g_framesInInterval.load() / static_cast<int32_t>(elapsed / 1000);
    g_framesInInterval.store(0);
  }
  g_intervalStart.store(now);
}

void CountFrameNow(int32_t* fps) { CountFrame(GetTickCount(), fps); }

void ResetFrameCounting() {
  g_intervalStart.store(0);
  g_framesInInterval.store(0);
}

}  // namespace qel::utility

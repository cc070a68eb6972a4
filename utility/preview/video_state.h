// The video side's process-wide state: the one video object g_pVD, the worker pool and GDI+,
// which the creating exports start and QEL_DestoryDeviceObject ends. No lock: the exports are
// called from one thread at a time.
#pragma once

#include <cstdint>

#include "library_worker_pool.h"

namespace qel::utility {

class VideoPreviewDevice;

extern VideoPreviewDevice* g_pVD;

// Starts GDI+ and the worker pool unless they run already.
void StartVideoSupport();
// Deletes the video object, then the worker pool, then shuts GDI+ down. Safe at any time.
void EndVideoSupport();
// Deletes the current object (if any) and makes device the current one.
void ReplaceVideoObject(VideoPreviewDevice* device);
// Counts every replacement, so a caller that let messages through can tell that the object it
// held was replaced, even by one at the same address.
uint32_t VideoObjectGeneration();

}  // namespace qel::utility

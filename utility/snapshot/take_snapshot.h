// The requesting side of preview snapshots and stills, for the exports on the program's thread.
// Each request resets its done event before it is made, so a late answer to an earlier request
// never answers it. Results: 0 when a file was written (its name is then the renderer's or the
// still capture's last file name); otherwise a negative SaveImageResult (kImageTimedOut when no
// frame answered in time, the request then stays pending; kImageNoSource when there is nothing
// to ask). Callers open nothing unless the result is 0.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdint>

namespace qel::utility {

class CGrabRenderer;
class StillCap;

inline constexpr DWORD kPreviewSnapshotTimeoutMs = 5000;
inline constexpr DWORD kStillSnapshotTimeoutMs = 10000;

// Asks the renderer to save its next drawn frame and waits for it.
int32_t TakePreviewSnapshot(CGrabRenderer* renderer,
                            DWORD timeoutMs = kPreviewSnapshotTimeoutMs);

// Asks the still capture to save the next still, triggers the still pin of videoFilter through
// IAMVideoControl and waits. Without IAMVideoControl or a still pin the request stays pending
// (the next still that arrives is saved) and the result is kImageNoSource.
int32_t TakeStillSnapshot(StillCap* still, IBaseFilter* videoFilter,
                          DWORD timeoutMs = kStillSnapshotTimeoutMs);

}  // namespace qel::utility

// The video side's process-wide state: the one video object g_pVD, the worker pool and GDI+,
// which the creating exports start and QEL_DestoryDeviceObject ends. No lock: the exports are
// called from one thread at a time. An export can run inside another one, from a message handler
// while the outer one lets messages through (the capture's dialog, a page, a snapshot's pause, a
// stop's wait for the timer thread): what the inner one replaces or ends is kept until the
// outermost export returns, so the outer one never works on a freed object.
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
// Makes device the current one. The earlier object is deleted, or, inside another export, marked
// abandoned and deleted once the outermost export returns.
void ReplaceVideoObject(VideoPreviewDevice* device);

// Runs `work` now, or, inside another export, once the outermost export has returned (after the
// objects and the video side that were ended meanwhile).
void RunWhenOutermost(void (*work)());

// Held by every video export for its duration (and by QEL_DestoryDeviceObject).
class VideoCallScope {
 public:
  VideoCallScope();
  ~VideoCallScope();
  VideoCallScope(const VideoCallScope&) = delete;
  VideoCallScope& operator=(const VideoCallScope&) = delete;
};
// While the library lets the program's messages through inside an export (the capture's
// confirmation and its message boxes, a page or property frame, a snapshot's pause, a wait for the
// capture timer's thread), that export's objects are in use: an export from a message handler
// that would rebuild, stop, reformat or replace them, or open another dialog, is refused
// (RefuseWhileModal); QEL_DestoryDeviceObject is carried out as far as the exports can see and
// ends the rest when the outermost export returns. Every export that lets messages through
// checks its object again afterwards (VideoObjectGeneration).
class LibraryModalScope {
 public:
  LibraryModalScope();
  ~LibraryModalScope();
  LibraryModalScope(const LibraryModalScope&) = delete;
  LibraryModalScope& operator=(const LibraryModalScope&) = delete;
};
bool LibraryModalRunning();
// The refusal of `exportName` while a dialog or pause of the library runs: a trace line and
// VFW_E_WRONG_STATE (0x80040227).
int32_t RefuseWhileModal(const wchar_t* exportName);

// Counts every replacement, so a caller that let messages through can tell that the object it
// held was replaced, even by one at the same address.
uint32_t VideoObjectGeneration();

}  // namespace qel::utility

// The video side's process-wide state: the one video object g_pVD, the worker pool and GDI+,
// which the creating exports start and QEL_DestoryDeviceObject ends. One thread at a time works on
// them (VideoCallScope). An export can run inside another one, from a message handler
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

// Runs `work` now, or, inside another export (of this thread, or of another thread that holds the
// video side), once the outermost export has returned (after the objects and the video side that
// were ended meanwhile).
void RunWhenOutermost(void (*work)());

// Held by every video export for its duration (and by QEL_DestoryDeviceObject). One thread at a
// time holds the video side: the outermost scope of a thread takes it when no other thread holds
// it, and a scope nested in it (an export from a message handler) is on the same thread. A scope
// that another thread's export keeps out is not admitted: its export must not touch the video
// side (RefuseForOtherThread), and what it would end is handed to the holder (KeepStop,
// HandOverToHolder), which carries it out when its outermost export returns.
class VideoCallScope {
 public:
  VideoCallScope();
  ~VideoCallScope();
  VideoCallScope(const VideoCallScope&) = delete;
  VideoCallScope& operator=(const VideoCallScope&) = delete;
  bool Admitted() const { return admitted_; }
  // True inside another export of this thread.
  bool Nested() const;

 private:
  bool admitted_ = false;
};
// The refusal of an export while another thread is inside one: a trace line and VFW_E_WRONG_STATE.
int32_t RefuseForOtherThread(const char* exportName);
// `work` runs on the thread that holds the video side when its outermost export returns; false
// when no other thread holds it (the caller can then do the work itself).
bool HandOverToHolder(void (*work)());

// While the library lets the program's messages through inside an export (the capture's
// confirmation and its message boxes, a page or property frame, a snapshot's pause, a wait for the
// capture timer's thread), that export's objects are in use: an export from a message handler
// that would rebuild, stop, reformat or replace them, or open another dialog, is refused
// (RefuseWhileModal); QEL_DestoryDeviceObject is carried out as far as the exports can see and
// ends the rest when the outermost export returns; a stop of a recording is kept (KeepStop).
// Every export that lets messages through checks its object again afterwards
// (VideoObjectGeneration). The depth is the calling thread's: a call from another thread cannot
// re-enter the dialog, and meets the holder rule of VideoCallScope instead.
class LibraryModalScope {
 public:
  LibraryModalScope();
  ~LibraryModalScope();
  LibraryModalScope(const LibraryModalScope&) = delete;
  LibraryModalScope& operator=(const LibraryModalScope&) = delete;
};
// True while this thread runs a dialog or pause of the library.
bool LibraryModalRunning();
// The refusal of `exportName` while a dialog or pause of the library runs: a trace line and
// VFW_E_WRONG_STATE (0x80040227).
int32_t RefuseWhileModal(const wchar_t* exportName);

// The recording of the current video object: a serial for each capture started, 0 while none runs
// (no capture, or one that a rebuild, a format change or a replacement ended).
uint32_t BeginRecording();
void EndRecording();
uint32_t CurrentRecording();
// A stop of the recording `serial` that cannot run now, inside another export of this thread or
// while another thread holds the video side: kept, and carried out (the preview rebuilt) when the
// outermost export returns, unless that recording has ended meanwhile. True when kept or nothing
// records under the serial; false when no export holds the video side (the caller stops it now).
bool KeepStop(uint32_t serial);

// Counts every replacement, so a caller that let messages through can tell that the object it
// held was replaced, even by one at the same address.
uint32_t VideoObjectGeneration();

}  // namespace qel::utility

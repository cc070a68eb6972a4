// Capture exports on the one video object: a capture with its settings, its stop (back to preview
// only) and the preallocated capture file.
#include <windows.h>

#include "qel_utility.h"
#include "text_conversion.h"
#include "capture_timer.h"
#include "trace_log.h"
#include "video_preview_device.h"
#include "video_state.h"

using namespace qel::utility;

QEL_API int32_t QEL_CALL QEL_CaptureVideo(int32_t kind, int32_t withAudio, int32_t seconds,
                                          void(QEL_CALL* done)()) {
  // From a done callback: a capture builds its graph and shows its dialog on the program's
  // thread, which may be waiting for this very thread.
  if (OnCaptureTimerThread()) {
    TraceLog(L"QEL_CaptureVideo: refused on the capture timer's thread");
    return 1;
  }
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  if (!g_pVD) {
    TraceLog(L"g_pVD==NULL!");
    return 1;
  }
  if (LibraryModalRunning()) return RefuseWhileModal(L"QEL_CaptureVideo");
  CaptureSettings& settings = g_pVD->Capture();
  settings.kind = kind;
  settings.withAudio = withAudio;
  settings.seconds = seconds;
  settings.doneCallback = done;
  return g_pVD->StartCapture();
}

QEL_API int32_t QEL_CALL QEL_StopCapture() {
  // From a done callback, on a timer thread: a rebuild here would wait for this very thread and
  // work on a graph of the program's thread. The program's thread stops it when it next
  // dispatches its messages (unless a stop under way there has ended the capture already).
  if (OnCaptureTimerThread()) {
    if (RequestStopFromThisTimerThread()) return 0;
    TraceLog(L"QEL_StopCapture: no capture of this timer to stop");
    return 1;
  }
  for (;;) {
    VideoCallScope call;
    if (!call.Admitted()) {
      // Another thread is inside an export: the stop of what records is handed to it, carried out
      // when that export returns, as a stop from the done callback is.
      const uint32_t recording = CurrentRecording();
      if (!KeepStop(recording)) continue;  // it has returned meanwhile
      return recording != 0 ? 0 : RefuseForOtherThread(__func__);
    }
    VideoPreviewDevice* d = g_pVD;
    if (!d) {
      TraceLog(L"g_pVD==NULL!");
      return 1;
    }
    // From a message handled while a rebuild waits for the timer thread: that rebuild is the stop.
    if (d->Rebuilding()) return 0;
    if (LibraryModalRunning()) {
      // The dialog's export keeps its graph; a recording still ends now, and the preview comes
      // back when that export returns.
      d->KeepStopOfRecording();
      return RefuseWhileModal(L"QEL_StopCapture");
    }
    const int32_t built = d->BuildDesiredGraph();
    if (built != 1) d->RunGraph();
    return built;
  }
}

QEL_API int32_t QEL_CALL QEL_SetCaptureFile(const char* path, int32_t megabytes) {
  VideoCallScope call;
  if (!call.Admitted()) return RefuseForOtherThread(__func__);
  if (!g_pVD) {
    TraceLog(L"g_pVD==NULL!");
    return 1;
  }
  if (!path) return -4;
  HRESULT hr = S_OK;
  {
    // Its message box lets messages through.
    LibraryModalScope modal;
    hr = g_pVD->AllocateCaptureFile(AnsiToWide(path), megabytes);
  }
  return SUCCEEDED(hr) ? 0 : static_cast<int32_t>(hr);
}

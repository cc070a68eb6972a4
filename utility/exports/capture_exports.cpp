// Capture exports on the one video object: a capture with its settings, its stop (back to preview
// only) and the preallocated capture file.
#include <windows.h>

#include "qel_utility.h"
#include "text_conversion.h"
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
  // work on a graph of the program's thread. A stop already under way elsewhere ends the capture;
  // otherwise the program's thread stops it when it next dispatches its messages.
  if (OnCaptureTimerThread()) {
    VideoPreviewDevice* d = g_pVD;
    CaptureTimer* timer = d ? &d->Timer() : nullptr;
    if (!timer || !timer->OnTimerThread()) {
      // The timer of an object that is gone, or one that its stop has let go.
      TraceLog(L"QEL_StopCapture: no capture of this timer to stop");
      return d ? 0 : 1;
    }
    if (!timer->StopUnderWay() && !timer->RequestStopFromTimerThread())
      TraceLog(L"QEL_StopCapture: the stop could not be handed to the program's thread");
    return 0;
  }
  VideoCallScope call;
  VideoPreviewDevice* d = g_pVD;
  if (!d) {
    TraceLog(L"g_pVD==NULL!");
    return 1;
  }
  // From a message handled while a rebuild waits for the timer thread: that rebuild is the stop.
  if (d->Rebuilding()) return 0;
  if (LibraryModalRunning()) return RefuseWhileModal(L"QEL_StopCapture");
  const int32_t built = d->BuildDesiredGraph();
  if (built != 1) d->RunGraph();
  return built;
}

QEL_API int32_t QEL_CALL QEL_SetCaptureFile(const char* path, int32_t megabytes) {
  VideoCallScope call;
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

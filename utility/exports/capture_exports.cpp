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
  if (!g_pVD) {
    TraceLog(L"g_pVD==NULL!");
    return 1;
  }
  CaptureSettings& settings = g_pVD->Capture();
  settings.kind = kind;
  settings.withAudio = withAudio;
  settings.seconds = seconds;
  settings.doneCallback = done;
  return g_pVD->StartCapture();
}

QEL_API int32_t QEL_CALL QEL_StopCapture() {
  if (!g_pVD) {
    TraceLog(L"g_pVD==NULL!");
    return 1;
  }
  // From the done callback, on the timer thread: a rebuild here would wait for this very thread
  // and work on a graph of the program's thread. A stop already under way elsewhere ends the
  // capture; otherwise the program's thread stops it when it next dispatches its messages.
  CaptureTimer& timer = g_pVD->Timer();
  if (timer.OnTimerThread()) {
    if (!timer.StopUnderWay() && !timer.RequestStopFromTimerThread())
      TraceLog(L"QEL_StopCapture: the stop could not be handed to the program's thread");
    return 0;
  }
  if (g_pVD->BuildDesiredGraph() != 1) g_pVD->RunGraph();
  return 0;
}

QEL_API int32_t QEL_CALL QEL_SetCaptureFile(const char* path, int32_t megabytes) {
  if (!g_pVD) {
    TraceLog(L"g_pVD==NULL!");
    return 1;
  }
  if (!path) return -4;
  const HRESULT hr = g_pVD->AllocateCaptureFile(AnsiToWide(path), megabytes);
  return SUCCEEDED(hr) ? 0 : static_cast<int32_t>(hr);
}

/*
 * Runs a capture graph whose file chain is built: CaptureDialogOwner picks the window the
 * confirmation dialog belongs to, and StartCaptureStream keeps the capture stream from reaching
 * the file until CPressOKDlg is closed, then lets it flow.
 */
#include "capture_stream.h"

#include "com_ptr.h"
#include "press_ok_dlg.h"
#include "trace_log.h"

using qel::dshow::ComPtr;

namespace qel::utility {

HWND CaptureDialogOwner(HWND preview) {
  if (const HWND active = GetActiveWindow()) return active;
  if (preview && IsWindow(preview) &&
      GetWindowThreadProcessId(preview, nullptr) == GetCurrentThreadId())
    return GetAncestor(preview, GA_ROOT);
  return nullptr;
}

int StartCaptureStream(IGraphBuilder* graph, ICaptureGraphBuilder2* builder,
                       HINSTANCE dialogModule, HWND owner, const std::function<bool()>& proceed) {
  ComPtr<IMediaControl> control;
  if (!graph || FAILED(graph->QueryInterface(IID_IMediaControl, control.PutVoid()))) {
    MessageBoxW(owner, L"Cannot start graph", nullptr, MB_OK);
    return 0;
  }
  REFERENCE_TIME never = MAXLONGLONG;
  // A start time of MAXLONGLONG keeps the capture stream from starting; the later call, with that
  // time as the stop time instead, starts it at once and never stops it.
  const bool heldBack = SUCCEEDED(
      builder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, &never, nullptr, 0, 0));
  // With the stream held back the graph can run and the preview flows; otherwise it is only
  // paused, so the file gets nothing before the confirmation.
  HRESULT hr = heldBack ? control->Run() : control->Pause();
  if (FAILED(hr)) {
    control->Stop();
    MessageBoxW(owner, L"Cannot start graph", nullptr, MB_OK);
    return 0;
  }
  // However the dialog is closed, the capture goes on, unless it was called off meanwhile.
  CPressOKDlg(dialogModule).DoModal(owner && IsWindow(owner) ? owner : nullptr);
  if (proceed && !proceed()) {
    TraceLog(L"StartCapture: called off while the dialog was up");
    control->Stop();
    return 0;
  }
  if (!heldBack) {
    hr = control->Run();
  } else {
    hr = builder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, &never, 0, 0);
    // A stream that stays held back records nothing.
    if (FAILED(hr))
      TraceLog(L"StartCapture: the capture stream was not released, hr=0x%x",
               static_cast<unsigned>(hr));
  }
  if (FAILED(hr)) {
    control->Stop();
    MessageBoxW(owner, L"Cannot run graph", nullptr, MB_OK);
    return 0;
  }
  return 1;
}

}  // namespace qel::utility

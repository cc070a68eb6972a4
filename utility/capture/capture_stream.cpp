#include "capture_stream.h"

#include "com_ptr.h"
#include "press_ok_dlg.h"

using qel::dshow::ComPtr;

namespace qel::utility {

int StartCaptureStream(IGraphBuilder* graph, ICaptureGraphBuilder2* builder,
                       HINSTANCE dialogModule) {
  ComPtr<IMediaControl> control;
  if (!graph || FAILED(graph->QueryInterface(IID_IMediaControl, control.PutVoid()))) {
    MessageBoxW(nullptr, L"Cannot start graph", nullptr, MB_OK);
    return 0;
  }
  REFERENCE_TIME never = MAXLONGLONG;
  const bool heldBack = SUCCEEDED(
      builder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, &never, nullptr, 0, 0));
  HRESULT hr = heldBack ? control->Run() : control->Pause();
  if (FAILED(hr)) {
    control->Stop();
    MessageBoxW(nullptr, L"Cannot start graph", nullptr, MB_OK);
    return 0;
  }
  // However the dialog is closed, the capture goes on.
  CPressOKDlg(dialogModule).DoModal(nullptr);
  if (!heldBack) {
    hr = control->Run();
    if (FAILED(hr)) {
      control->Stop();
      MessageBoxW(nullptr, L"Cannot run graph", nullptr, MB_OK);
      return 0;
    }
  } else {
    builder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, &never, 0, 0);
  }
  return 1;
}

}  // namespace qel::utility

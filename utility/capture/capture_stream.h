// Starting the capture stream of a graph whose file chain stands: the stream is held back (or,
// where the capture pins have no stream control, the graph only paused) while the user confirms
// in CPressOKDlg, then it flows. 1 started; 0 failed: the graph is then stopped and the message
// box "Cannot start graph" or "Cannot run graph" was shown, or the capture was called off while
// the dialog was up (`proceed` answered false after it; no message box then).
#pragma once

#include <windows.h>
#include <dshow.h>

#include <functional>

namespace qel::utility {

// The dialog is modal to `owner` (disabled while it is up), which may be null.
int StartCaptureStream(IGraphBuilder* graph, ICaptureGraphBuilder2* builder,
                       HINSTANCE dialogModule, HWND owner = nullptr,
                       const std::function<bool()>& proceed = {});

// The owner of the capture's dialog: the calling thread's active window, else the top-level
// window of `preview` when it belongs to the calling thread; null when neither is there.
HWND CaptureDialogOwner(HWND preview);

}  // namespace qel::utility

// Starting the capture stream of a graph whose file chain stands: the stream is held back (or,
// where the capture pins have no stream control, the graph only paused) while the user confirms
// in CPressOKDlg, then it flows. 1 started, 0 failed: the graph is then stopped and the message
// box "Cannot start graph" or "Cannot run graph" was shown.
#pragma once

#include <windows.h>
#include <dshow.h>

namespace qel::utility {

int StartCaptureStream(IGraphBuilder* graph, ICaptureGraphBuilder2* builder,
                       HINSTANCE dialogModule);

}  // namespace qel::utility

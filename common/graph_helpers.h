// Small operations on filters and graphs.
#pragma once

#include <windows.h>

#include <dshow.h>

// Creates the capture graph builder and a filter graph bound to it.
HRESULT CreateCaptureGraph(IGraphBuilder** graph, ICaptureGraphBuilder2** builder);

// Shows the filter's property pages in a modal frame owned by the window (the desktop when
// none); returns when the user closes it. Always 0.
int ShowFilterPropertyFrame(HWND owner, IBaseFilter* filter);

// Disconnects and removes every filter downstream of the filter, depth first; the filter itself
// stays in the graph.
void RemoveDownstreamFilters(IGraphBuilder* graph, IBaseFilter* filter);

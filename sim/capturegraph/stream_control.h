// ControlStream as Windows's builder does it: every output pin of the category and media type on
// the given filter (null: on every filter of the graph) that has IAMStreamControl gets the start
// and stop. A null start starts at once, MAXLONGLONG cancels the start; a null stop stops at once,
// MAXLONGLONG cancels the stop. E_NOINTERFACE when no such pin could take it.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <string>

namespace qel::simcapgraph {

HRESULT ControlPinStreams(IGraphBuilder* graph, ICaptureGraphBuilder2* builder,
                          const GUID* category, const GUID* type, IBaseFilter* filter,
                          REFERENCE_TIME* start, REFERENCE_TIME* stop, WORD startCookie,
                          WORD stopCookie);

// "now" for null, "never" for MAXLONGLONG, else the number.
std::wstring TimeText(const REFERENCE_TIME* time);

}  // namespace qel::simcapgraph

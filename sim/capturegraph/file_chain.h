// The file chains that SetOutputFileName builds in the builder's graph.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <string>

#include "com_ptr.h"

namespace qel::simcapgraph {

// Wine's AVI Mux ("Mux") connected to a file writer ("File Writer") on `file`; the mux goes to
// *mux, a sink naming the file to *sink (each when asked for).
HRESULT BuildAviChain(IGraphBuilder* graph, ICaptureGraphBuilder2* builder,
                      const std::wstring& file, IBaseFilter** mux, IFileSinkFilter** sink);

// A recording stand-in for the WM ASF Writer ("WM ASF Writer") on `file`, added to the graph.
HRESULT BuildAsfChain(IGraphBuilder* graph, const std::wstring& file, IBaseFilter** writer,
                      IFileSinkFilter** sink);

// IFileSinkFilter over a fixed file name: what SetOutputFileName hands out as the sink.
HRESULT MakeFileName(const std::wstring& file, IFileSinkFilter** sink);

}  // namespace qel::simcapgraph

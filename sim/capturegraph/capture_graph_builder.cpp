/*
 * Implements ICaptureGraphBuilder2 by forwarding most calls to the wrapped Wine builder in m_wine.
 * SetOutputFileName, ControlStream and AllocCapFile are answered here through the file-chain,
 * stream-control and preallocation helpers, and each of these three writes a key and value line
 * through Record. The forwarded calls record nothing. SetOutputFileName first makes sure the
 * wrapped builder has a graph through Graph, which creates a Filter Graph Manager and hands it to
 * m_wine when none is set. That way the chain it builds and later forwarded RenderStream calls
 * work on one graph.
 */
#include "capture_graph_builder.h"

#include <uuids.h>

#include <string>

#include "file_chain.h"
#include "preallocate.h"
#include "stream_control.h"

using qel::dshow::ComPtr;

namespace qel::simcapgraph {
namespace {

// Formats a GUID in braces form for record lines. A null pointer gives "null", so optional
// category and type arguments can still be logged. The 40-character buffer is larger than the 39
// characters, terminator included, that StringFromGUID2 writes.
std::wstring Guid(const GUID* g) {
  if (!g) return L"null";
  wchar_t text[40] = {};
  StringFromGUID2(*g, text, 40);
  return text;
}

}  // namespace

HRESULT CaptureGraphBuilder::Graph(ComPtr<IGraphBuilder>* graph) {
  // A call that succeeds but leaves the pointer null counts as no graph, so a graph is still
  // created.
  if (SUCCEEDED(m_wine->GetFiltergraph(graph->Put())) && *graph) return S_OK;
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IGraphBuilder), graph->PutVoid());
  // The new graph is registered with the wrapped builder so that forwarded calls use the same
  // graph. If registering fails, that failure is returned even though *graph already holds the new
  // graph.
  if (SUCCEEDED(hr)) hr = m_wine->SetFiltergraph(graph->Get());
  return hr;
}

STDMETHODIMP CaptureGraphBuilder::SetFiltergraph(IGraphBuilder* graph) {
  return m_wine->SetFiltergraph(graph);
}

STDMETHODIMP CaptureGraphBuilder::GetFiltergraph(IGraphBuilder** graph) {
  return m_wine->GetFiltergraph(graph);
}

STDMETHODIMP CaptureGraphBuilder::SetOutputFileName(const GUID* type, LPCOLESTR file,
                                                    IBaseFilter** mux, IFileSinkFilter** sink) {
  // Out-parameters are cleared before the argument check, so every failure path leaves them null.
  if (mux) *mux = nullptr;
  if (sink) *sink = nullptr;
  if (!type || !file) return E_POINTER;
  Record(L"SetOutputFileName", Guid(type) + L" " + file);
  ComPtr<IGraphBuilder> graph;
  HRESULT hr = Graph(&graph);
  if (FAILED(hr)) return hr;
  // Only the AVI and ASF subtypes are built. Any other subtype returns E_INVALIDARG, but only
  // after the call has been recorded and the graph made.
  if (*type == MEDIASUBTYPE_Avi) return BuildAviChain(graph.Get(), m_wine.Get(), file, mux, sink);
  if (*type == MEDIASUBTYPE_Asf) return BuildAsfChain(graph.Get(), file, mux, sink);
  return E_INVALIDARG;
}

STDMETHODIMP CaptureGraphBuilder::FindInterface(const GUID* category, const GUID* type,
                                                IBaseFilter* filter, REFIID riid, void** out) {
  return m_wine->FindInterface(category, type, filter, riid, out);
}

STDMETHODIMP CaptureGraphBuilder::RenderStream(const GUID* category, const GUID* type,
                                               IUnknown* source, IBaseFilter* intermediate,
                                               IBaseFilter* sink) {
  return m_wine->RenderStream(category, type, source, intermediate, sink);
}

STDMETHODIMP CaptureGraphBuilder::ControlStream(const GUID* category, const GUID* type,
                                                IBaseFilter* filter, REFERENCE_TIME* start,
                                                REFERENCE_TIME* stop, WORD startCookie,
                                                WORD stopCookie) {
  ComPtr<IGraphBuilder> graph;
  // The result is not checked. With no graph set, graph stays null, and ControlPinStreams can then
  // reach pins only through a non-null filter.
  m_wine->GetFiltergraph(graph.Put());
  const HRESULT hr = ControlPinStreams(graph.Get(), m_wine.Get(), category, type, filter, start,
                                       stop, startCookie, stopCookie);
  // Recorded after the call so the line carries the HRESULT, printed as a signed long; a failure
  // such as E_NOINTERFACE appears as a negative number.
  Record(L"ControlStream", Guid(category) + L" " + Guid(type) + L" start=" + TimeText(start) +
                               L" stop=" + TimeText(stop) + L" hr=" +
                               std::to_wstring(static_cast<long>(hr)));
  return hr;
}

STDMETHODIMP CaptureGraphBuilder::AllocCapFile(LPCOLESTR file, DWORDLONG size) {
  // A null name is rejected before recording, since the record line builds a string from it.
  if (!file) return E_POINTER;
  const HRESULT hr = PreallocateFile(file, size);
  Record(L"AllocCapFile", std::wstring(file) + L" " + std::to_wstring(size) + L" hr=" +
                              std::to_wstring(static_cast<long>(hr)));
  return hr;
}

STDMETHODIMP CaptureGraphBuilder::CopyCaptureFile(LPOLESTR oldFile, LPOLESTR newFile,
                                                  int allowEscAbort,
                                                  IAMCopyCaptureFileProgress* callback) {
  return m_wine->CopyCaptureFile(oldFile, newFile, allowEscAbort, callback);
}

STDMETHODIMP CaptureGraphBuilder::FindPin(IUnknown* source, PIN_DIRECTION direction,
                                          const GUID* category, const GUID* type, BOOL unconnected,
                                          int index, IPin** pin) {
  return m_wine->FindPin(source, direction, category, type, unconnected, index, pin);
}

}  // namespace qel::simcapgraph

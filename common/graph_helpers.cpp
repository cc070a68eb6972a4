/*
 * Wraps a few DirectShow graph chores: building a capture graph builder bound to a new filter
 * graph, showing a filter's property pages, and tearing down everything connected below a filter.
 * Each routine holds the interface references it obtains in ComPtr holders.
 */
#include "graph_helpers.h"

#include <olectl.h>
#include <uuids.h>

#include "com_ptr.h"

using qel::dshow::ComPtr;
using qel::dshow::QueryAs;

HRESULT CreateCaptureGraph(IGraphBuilder** graph, ICaptureGraphBuilder2** builder) {
  if (!builder || !graph) return E_POINTER;
  ComPtr<ICaptureGraphBuilder2> b;
  HRESULT hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICaptureGraphBuilder2, b.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IGraphBuilder> g;
  hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.PutVoid());
  if (FAILED(hr)) return hr;
  hr = b->SetFiltergraph(g.Get());
  if (FAILED(hr)) return hr;
  *graph = g.Detach();
  *builder = b.Detach();
  return S_OK;
}

int ShowFilterPropertyFrame(HWND owner, IBaseFilter* filter) {
  auto pages = QueryAs<ISpecifyPropertyPages>(filter);
  if (!pages) return 0;

  FILTER_INFO info{};
  filter->QueryFilterInfo(&info);
  // QueryFilterInfo hands back a counted reference to the graph; attaching it here takes that
  // reference over.
  ComPtr<IFilterGraph> graph = ComPtr<IFilterGraph>::Attach(info.pGraph);
  auto object = QueryAs<IUnknown>(filter);
  CAUUID list{};
  if (object && SUCCEEDED(pages->GetPages(&list))) {
    IUnknown* objects[] = {object.Get()};
    OleCreatePropertyFrame(owner ? owner : GetDesktopWindow(), 30, 30, info.achName, 1, objects,
                           list.cElems, list.pElems, 0, 0, nullptr);
    CoTaskMemFree(list.pElems);
  }
  return 0;
}

void RemoveDownstreamFilters(IGraphBuilder* graph, IBaseFilter* filter) {
  if (!graph || !filter) return;
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Put()))) return;
  pins->Reset();
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
    ComPtr<IPin> connected;
    if (FAILED(pin->ConnectedTo(connected.Put())) || !connected) continue;
    PIN_INFO info{};
    // A peer that cannot describe itself ends the whole walk, not just this pin.
    if (FAILED(connected->QueryPinInfo(&info))) break;
    ComPtr<IBaseFilter> downstream = ComPtr<IBaseFilter>::Attach(info.pFilter);
    if (info.dir == PINDIR_INPUT && downstream) {
      // Recursing first removes the deepest filters before the ones above them, so each filter is
      // disconnected at both ends and removed only after everything below it.
      RemoveDownstreamFilters(graph, downstream.Get());
      graph->Disconnect(connected.Get());
      graph->Disconnect(pin.Get());
      graph->RemoveFilter(downstream.Get());
    }
  }
}

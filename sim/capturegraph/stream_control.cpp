/*
 * Applies start and stop times to matching output pins. Filters picks the given filter or every
 * filter in the graph, and the builder's FindPin walks each filter's output pins by index. Each
 * pin with IAMStreamControl gets StartAt and then StopAt. TimeText renders the times for record
 * lines.
 */
#include "stream_control.h"

#include <vector>

#include "com_ptr.h"

using qel::dshow::ComPtr;

namespace qel::simcapgraph {
namespace {

std::vector<ComPtr<IBaseFilter>> Filters(IGraphBuilder* graph, IBaseFilter* filter) {
  std::vector<ComPtr<IBaseFilter>> out;
  if (filter) {
    out.emplace_back(filter);
    return out;
  }
  ComPtr<IEnumFilters> e;
  if (!graph || FAILED(graph->EnumFilters(e.Put()))) return out;
  ComPtr<IBaseFilter> f;
  while (e->Next(1, f.Put(), nullptr) == S_OK) out.push_back(f);
  return out;
}

}  // namespace

HRESULT ControlPinStreams(IGraphBuilder* graph, ICaptureGraphBuilder2* builder,
                          const GUID* category, const GUID* type, IBaseFilter* filter,
                          REFERENCE_TIME* start, REFERENCE_TIME* stop, WORD startCookie,
                          WORD stopCookie) {
  bool controlled = false;
  HRESULT result = S_OK;
  for (const auto& f : Filters(graph, filter)) {
    // Indices count up from 0 until FindPin fails, which ends that filter's pins.
    for (int i = 0;; ++i) {
      ComPtr<IPin> pin;
      if (FAILED(builder->FindPin(f.Get(), PINDIR_OUTPUT, category, type, FALSE, i, pin.Put())))
        break;
      ComPtr<IAMStreamControl> control;
      // Pins without stream control are skipped and do not count as controlled.
      if (FAILED(pin.As(&control))) continue;
      controlled = true;
      HRESULT hr = control->StartAt(start, startCookie);
      // StopAt is tried only after StartAt succeeds. The last failing pin's HRESULT becomes the
      // result, while later pins are still controlled.
      if (SUCCEEDED(hr)) hr = control->StopAt(stop, FALSE, stopCookie);
      if (FAILED(hr)) result = hr;
    }
  }
  return controlled ? result : E_NOINTERFACE;
}

std::wstring TimeText(const REFERENCE_TIME* time) {
  if (!time) return L"now";
  if (*time == MAXLONGLONG) return L"never";
  return std::to_wstring(*time);
}

}  // namespace qel::simcapgraph

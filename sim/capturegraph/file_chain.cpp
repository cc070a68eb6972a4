/*
 * Builds the AVI output chain for SetOutputFileName. The chain is an AVI Mux set to full
 * interleaving and a stream file sink, added to the caller's graph and connected mux output first.
 * A FileName object that only reports the file name back is also handed out. If anything fails
 * after the filters are added, both are removed again and the graph is left without them.
 */
#include "file_chain.h"

#include <uuids.h>

#include "avi_interleaving.h"
#include "com_unknown.h"
#include "stream_file_sink.h"

using qel::dshow::ComPtr;

namespace qel::simcapgraph {
namespace {

class FileName final : public qel::dshow::ComObject<IFileSinkFilter> {
 public:
  explicit FileName(std::wstring file) : m_file(std::move(file)) {}
  STDMETHODIMP SetFileName(LPCOLESTR, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  // Returns a CoTaskMemAlloc copy of the name, terminator included, which the caller frees. A
  // media type, when asked for, is zeroed because none is kept.
  STDMETHODIMP GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* mt) override {
    if (!name) return E_POINTER;
    const size_t bytes = (m_file.size() + 1) * sizeof(wchar_t);
    *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!*name) return E_OUTOFMEMORY;
    memcpy(*name, m_file.c_str(), bytes);
    if (mt) *mt = AM_MEDIA_TYPE{};
    return S_OK;
  }

 private:
  ~FileName() override = default;
  std::wstring m_file;
};

}  // namespace

HRESULT MakeFileName(const std::wstring& file, IFileSinkFilter** sink) {
  // A null out-pointer is not an error: the caller simply did not ask for a sink.
  if (!sink) return S_OK;
  *sink = new FileName(file);
  return S_OK;
}

HRESULT BuildAviChain(IGraphBuilder* graph, ICaptureGraphBuilder2* builder,
                      const std::wstring& file, IBaseFilter** mux, IFileSinkFilter** sink) {
  ComPtr<IBaseFilter> aviMux;
  HRESULT hr = CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IBaseFilter),
                                aviMux.PutVoid());
  if (FAILED(hr)) return hr;
  // Wine's mux writes only fully interleaved and refuses to run otherwise; Windows's default
  // (capture interleaving) needs no call.
  ComPtr<simhost::IConfigInterleaving> interleaving;
  // A mux without the interleaving interface keeps its own mode, and the chain is still built.
  if (SUCCEEDED(aviMux->QueryInterface(simhost::kIidConfigInterleaving, interleaving.PutVoid())))
    interleaving->put_Mode(simhost::kInterleaveFull);
  simhost::StreamFileSink* fileSink = simhost::StreamFileSink::Create(file, &hr);
  if (!fileSink) return hr;
  auto writer = ComPtr<IBaseFilter>::Attach(fileSink);
  hr = graph->AddFilter(aviMux.Get(), L"Mux");
  if (FAILED(hr)) return hr;
  hr = graph->AddFilter(writer.Get(), L"File Writer");
  // The mux's output first: connecting it later reconnects the mux's inputs, and a Wine mux input
  // pin loses its allocator on the way.
  if (SUCCEEDED(hr))
    hr = builder->RenderStream(nullptr, nullptr, aviMux.Get(), nullptr, writer.Get());
  if (FAILED(hr)) {
    graph->RemoveFilter(writer.Get());
    graph->RemoveFilter(aviMux.Get());
    return hr;
  }
  // The mux is handed out only on success. When *mux is not asked for, the local pointer drops its
  // reference while the graph still holds the filter.
  if (mux) *mux = aviMux.Detach();
  return MakeFileName(file, sink);
}

}  // namespace qel::simcapgraph

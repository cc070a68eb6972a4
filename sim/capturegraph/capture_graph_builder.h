// The capture graph builder of the test prefix: Wine's builder for everything it does, and our own
// answers for the calls that Wine leaves as stubs. SetOutputFileName builds the file chain the
// system expects (AVI: Wine's AVI Mux into a file writer that takes the mux's stream writes; ASF:
// a writer that records its profile), ControlStream drives the pins' IAMStreamControl, and
// AllocCapFile preallocates the file. What it answers itself goes to the record file.
#pragma once

#include <windows.h>
#include <strmif.h>

#include "com_ptr.h"
#include "com_unknown.h"
#include "module_state.h"

namespace qel::simcapgraph {

class CaptureGraphBuilder final : public qel::dshow::ComObject<ICaptureGraphBuilder2> {
 public:
  explicit CaptureGraphBuilder(qel::dshow::ComPtr<ICaptureGraphBuilder2> wine)
      : m_wine(std::move(wine)) {}

  STDMETHODIMP SetFiltergraph(IGraphBuilder* graph) override;
  STDMETHODIMP GetFiltergraph(IGraphBuilder** graph) override;
  STDMETHODIMP SetOutputFileName(const GUID* type, LPCOLESTR file, IBaseFilter** mux,
                                 IFileSinkFilter** sink) override;
  STDMETHODIMP FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter,
                             REFIID riid, void** out) override;
  STDMETHODIMP RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                            IBaseFilter* intermediate, IBaseFilter* sink) override;
  STDMETHODIMP ControlStream(const GUID* category, const GUID* type, IBaseFilter* filter,
                             REFERENCE_TIME* start, REFERENCE_TIME* stop, WORD startCookie,
                             WORD stopCookie) override;
  STDMETHODIMP AllocCapFile(LPCOLESTR file, DWORDLONG size) override;
  STDMETHODIMP CopyCaptureFile(LPOLESTR oldFile, LPOLESTR newFile, int allowEscAbort,
                               IAMCopyCaptureFileProgress* callback) override;
  STDMETHODIMP FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category,
                       const GUID* type, BOOL unconnected, int index, IPin** pin) override;

 private:
  ~CaptureGraphBuilder() override = default;
  // The builder's graph, made (as Windows does) when the caller set none.
  HRESULT Graph(qel::dshow::ComPtr<IGraphBuilder>* graph);

  qel::dshow::ComPtr<ICaptureGraphBuilder2> m_wine;
  ModuleRef m_moduleRef;
};

}  // namespace qel::simcapgraph

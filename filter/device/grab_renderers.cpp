#include "grab_renderers.h"

#include "build_identity.h"
#include "format_list.h"

namespace tandro {

HRESULT CheckRendererMediaType(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  if (mt->formattype != FORMAT_VideoInfo) return E_INVALIDARG;
  if (mt->majortype != MEDIATYPE_Video) return VFW_E_INVALIDMEDIATYPE;
  return S_OK;
}

HandOverRenderer::HandOverRenderer(REFCLSID clsid, const wchar_t* name, HandOver* handOver, HRESULT* hr)
    : RendererBase(clsid, name, nullptr, hr),
      handOver_(handOver),
      abort_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

HandOverRenderer::~HandOverRenderer() {
  if (abort_) CloseHandle(abort_);
}

HRESULT HandOverRenderer::DoRenderSample(IMediaSample* sample) {
  // A flush's release was for the wait it met; a frame that comes after the flush ended is handed
  // over as usual. Cleared first and checked after, so a flush that begins meanwhile still
  // releases this wait.
  if (abortMaySet_.exchange(false)) ResetEvent(abort_);
  if (InputPinObject()->IsFlushing()) {
    OnReleaseWaiters();
    return S_OK;
  }
  handOver_->Publish(sample, abort_);
  return S_OK;
}

void HandOverRenderer::OnReleaseWaiters() {
  SetEvent(abort_);
  abortMaySet_ = true;
}

STDMETHODIMP HandOverRenderer::Pause() {
  ResetEvent(abort_);
  return RendererBase::Pause();
}

STDMETHODIMP HandOverRenderer::Run(REFERENCE_TIME start) {
  ResetEvent(abort_);
  return RendererBase::Run(start);
}

void ConnectedFormat::Store(const AM_MEDIA_TYPE* mt) {
  if (HasVideoInfo(*mt)) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
    width = vih->bmiHeader.biWidth;
    height = vih->bmiHeader.biHeight;
  }
  subtype = mt->subtype;
}

CGrabRenderer::CGrabRenderer(HRESULT* hr)
    : HandOverRenderer(CLSID_GrabRenderer, L"CGrabRenderer", &FrameHandOver(), hr) {}

CGrabRendererStill::CGrabRendererStill(HRESULT* hr)
    : HandOverRenderer(CLSID_GrabRendererStill, L"CGrabRendererStill", &StillHandOver(), hr) {}

}  // namespace tandro

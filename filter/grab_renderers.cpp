#include "grab_renderers.h"

#include <new>

#include "build_identity.h"
#include "format_list.h"
#include "frame_allocator.h"

namespace tandro {

HRESULT CheckRendererMediaType(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  if (mt->formattype != FORMAT_VideoInfo) return E_INVALIDARG;
  if (mt->majortype != MEDIATYPE_Video) return VFW_E_INVALIDMEDIATYPE;
  return S_OK;
}

HandOverRenderer::HandOverRenderer(REFCLSID clsid, const wchar_t* name, HandOver* handOver,
                                   HRESULT* hr)
    : RendererBase(clsid, name, nullptr, hr), handOver_(handOver) {}

HandOverRenderer::~HandOverRenderer() = default;

HRESULT HandOverRenderer::DoRenderSample(IMediaSample* sample) {
  // A flush's release was for the wait it met; a frame that comes after the flush ended is handed
  // over as usual. Lowered first and checked after, so a flush that begins meanwhile still
  // releases this wait.
  abort_ = false;
  if (InputPinObject()->IsFlushing()) {
    OnReleaseWaiters();
    return S_OK;
  }
  handOver_->Publish(sample, &abort_);
  return S_OK;
}

void HandOverRenderer::OnReleaseWaiters() { handOver_->Abort(&abort_); }

HRESULT HandOverRenderer::CreateAllocator(IMemAllocator** alloc) {
  if (!alloc) return E_POINTER;
  *alloc = new (std::nothrow) FrameAllocator();
  return *alloc ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP HandOverRenderer::Pause() {
  abort_ = false;
  return RendererBase::Pause();
}

STDMETHODIMP HandOverRenderer::Run(REFERENCE_TIME start) {
  abort_ = false;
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

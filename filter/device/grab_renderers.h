// The renderers that end the private graph's branches. They draw nothing: each keeps the sample
// that the physical camera delivers, signals its hand-over and blocks the camera's streaming
// thread until the filter's side has taken the frame, so at most one frame is in flight per branch.
#pragma once

#include <windows.h>

#include <atomic>

#include "hand_over.h"
#include "renderer.h"

namespace tandro {

// E_INVALIDARG unless the format type is FORMAT_VideoInfo, VFW_E_INVALIDMEDIATYPE unless the major
// type is video; the subtype is not checked. Shared by the three renderers.
HRESULT CheckRendererMediaType(const AM_MEDIA_TYPE* mt);

// Size and subtype of the type a renderer is connected with.
struct ConnectedFormat {
  LONG width = 0, height = 0;
  GUID subtype = GUID_NULL;
  void Store(const AM_MEDIA_TYPE* mt);
};

class HandOverRenderer : public qel::dshow::RendererBase {
 public:
  HandOverRenderer(REFCLSID clsid, const wchar_t* name, HandOver* handOver, HRESULT* hr);
  ~HandOverRenderer() override;

  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override { return CheckRendererMediaType(mt); }
  HRESULT DoRenderSample(IMediaSample* sample) override;
  // Stopping or flushing the private graph releases a waiting DoRenderSample.
  void OnReleaseWaiters() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;

 private:
  HandOver* handOver_;
  HANDLE abort_;  // manual-reset: set while the renderer must not block
  // Set after every release of abort_, so that a frame clears the event only when a release may
  // have left it set: every reset is a server call under Wine.
  std::atomic<bool> abortMaySet_{false};
};

class CGrabRenderer final : public HandOverRenderer {
 public:
  explicit CGrabRenderer(HRESULT* hr);
  HRESULT SetMediaType(const AM_MEDIA_TYPE* mt) override {
    format_.Store(mt);
    return S_OK;
  }
  LONG Width() const { return format_.width; }
  LONG Height() const { return format_.height; }
  const GUID& Subtype() const { return format_.subtype; }

 private:
  ConnectedFormat format_;
};

class CGrabRendererStill final : public HandOverRenderer {
 public:
  explicit CGrabRendererStill(HRESULT* hr);
  HRESULT SetMediaType(const AM_MEDIA_TYPE* mt) override {
    format_.Store(mt);
    return S_OK;
  }
  LONG Width() const { return format_.width; }
  LONG Height() const { return format_.height; }

 private:
  ConnectedFormat format_;
};

}  // namespace tandro

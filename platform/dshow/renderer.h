// A renderer base: one input pin; every sample is handed to DoRenderSample on the delivering thread
// as it arrives, in Paused and Running alike (no presentation clock, no preroll wait). End of
// stream is reported to the graph as EC_COMPLETE once the filter runs.
#pragma once

#include "base_filter.h"
#include "base_pin.h"

#include <memory>

namespace qel::dshow {

class RendererBase;

class RendererInputPin final : public InputPin {
 public:
  RendererInputPin(RendererBase* renderer, CritSec* lock, const wchar_t* name);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT BreakConnect() override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;

 private:
  RendererBase* renderer_;
};

class RendererBase : public BaseFilter, public IAMFilterMiscFlags {
 public:
  RendererBase(REFCLSID clsid, const wchar_t* name, IUnknown* outer, HRESULT* hr);
  ~RendererBase() override;
  QEL_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE*) { return S_OK; }
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
  virtual void OnBreakConnect() {}
  // A flush or stop must release a DoRenderSample that waits; derived renderers that wait
  // override this to wake themselves.
  virtual void OnReleaseWaiters() {}

  int GetPinCount() override { return 1; }
  BasePin* GetPin(int n) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  RendererInputPin* InputPinObject() { return pin_.get(); }
  long SamplesRendered() const { return rendered_; }
  bool EndOfStreamSeen() const { return eos_; }

 private:
  friend class RendererInputPin;
  void OnEndOfStream();

  CritSec stateLock_;
  CritSec eosLock_;
  std::unique_ptr<RendererInputPin> pin_;
  volatile long rendered_ = 0;
  bool eos_ = false;
  bool eosSent_ = false;
};

}  // namespace qel::dshow

/*
 * Pairs one input pin with a filter that renders each sample as it arrives. The pin forwards
 * media-type checks, connection breaks and flushes to the filter's virtuals. Once the base pin
 * accepts a sample, the pin calls DoRenderSample and counts each success. End of stream sets eos_
 * under eosLock_, and EC_COMPLETE goes out once: immediately if the filter is running, otherwise
 * at the next Run. Stop clears both flags so that a later run can report again.
 */
#include "renderer.h"

namespace qel::dshow {

RendererInputPin::RendererInputPin(RendererBase* renderer, CritSec* lock, const wchar_t* name)
    : InputPin(name, renderer, lock), renderer_(renderer) {}

HRESULT RendererInputPin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  return renderer_->CheckMediaType(mt);
}

HRESULT RendererInputPin::SetMediaType(const AM_MEDIA_TYPE* mt) {
  // The renderer must accept the type first; if it refuses, the base pin never records it.
  HRESULT hr = renderer_->SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return InputPin::SetMediaType(mt);
}

HRESULT RendererInputPin::BreakConnect() {
  renderer_->OnBreakConnect();
  return InputPin::BreakConnect();
}

STDMETHODIMP RendererInputPin::Receive(IMediaSample* sample) {
  HRESULT hr = InputPin::Receive(sample);
  // S_FALSE or a failure from the base pin (flushing, wrong state) skips rendering and is passed
  // back.
  if (hr != S_OK) return hr;
  hr = renderer_->DoRenderSample(sample);
  // Counts only samples that DoRenderSample accepted, with an interlocked increment on the
  // volatile counter.
  if (SUCCEEDED(hr)) InterlockedIncrement(&renderer_->rendered_);
  return hr;
}

STDMETHODIMP RendererInputPin::EndOfStream() {
  if (renderer_->IsStopped()) return VFW_E_WRONG_STATE;
  // An end of stream during a flush is dropped, not recorded.
  if (flushing_) return S_FALSE;
  renderer_->OnEndOfStream();
  return S_OK;
}

STDMETHODIMP RendererInputPin::BeginFlush() {
  InputPin::BeginFlush();
  // The base flush runs first, then a DoRenderSample that waits is woken.
  renderer_->OnReleaseWaiters();
  return S_OK;
}

RendererBase::RendererBase(REFCLSID clsid, const wchar_t* name, IUnknown* outer, HRESULT*)
    : BaseFilter(name, outer, &stateLock_, clsid),
      pin_(std::make_unique<RendererInputPin>(this, &stateLock_, L"In")) {}

RendererBase::~RendererBase() = default;

HRESULT STDMETHODCALLTYPE RendererBase::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return BaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

BasePin* RendererBase::GetPin(int n) { return n == 0 ? pin_.get() : nullptr; }

STDMETHODIMP RendererBase::Stop() {
  OnReleaseWaiters();
  HRESULT hr = BaseFilter::Stop();
  AutoLock lock(&eosLock_);
  eos_ = false;
  eosSent_ = false;
  return hr;
}

STDMETHODIMP RendererBase::Run(REFERENCE_TIME start) {
  HRESULT hr = BaseFilter::Run(start);
  if (FAILED(hr)) return hr;
  AutoLock lock(&eosLock_);
  // An end of stream seen while paused or stopped is reported here, at the start of the run.
  if (eos_ && !eosSent_) {
    eosSent_ = true;
    NotifyEvent(EC_COMPLETE, S_OK, 0);
  }
  return hr;
}

void RendererBase::OnEndOfStream() {
  AutoLock lock(&eosLock_);
  eos_ = true;
  // eosSent_ keeps it to one EC_COMPLETE per run.
  if (IsRunning() && !eosSent_) {
    eosSent_ = true;
    NotifyEvent(EC_COMPLETE, S_OK, 0);
  }
}

}  // namespace qel::dshow

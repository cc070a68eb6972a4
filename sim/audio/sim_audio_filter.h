// The simulated audio capture source: one output pin of category capture that delivers paced
// buffers of a quiet 440 Hz tone in 16-bit PCM, stamped with stream times.
#pragma once

#include "source.h"

#include <cstdint>

namespace qel::sim {

class SimAudioFilter;

class SimAudioPin final : public qel::dshow::SourceStream, public IKsPropertySet {
 public:
  SimAudioPin(HRESULT* hr, SimAudioFilter* filter);
  QEL_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT GetMediaType(int position, qel::dshow::MediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override;
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadStartPlay() override;

  // IKsPropertySet: the pin category only.
  STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength, LPVOID data,
                   DWORD dataLength, DWORD* returned) override;
  STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

 private:
  uint64_t samplesSent_ = 0;
  DWORD startTick_ = 0;
};

class SimAudioFilter final : public qel::dshow::SourceFilter {
 public:
  static qel::dshow::UnknownBase* CreateInstance(IUnknown* outer, HRESULT* hr);

 private:
  explicit SimAudioFilter(IUnknown* outer);
};

}  // namespace qel::sim

// The virtual camera's still pin: offers the physical camera's MJPG sizes as still formats, sets the
// chosen one on the physical still pin and republishes each still that the still renderer hands
// over. It checks MJPEG stills with a decoder of its own, so its checks never share state with the
// capture pin's.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "jpeg_decoder.h"
#include "lock.h"
#include "source.h"

namespace tandro {

class CTandro;
class VideoDevice;

// Attempts at a good MJPEG still before the next one is taken unchecked.
inline constexpr int kStillCheckAttempts = 5;

class CTandroStreamStillPin final : public qel::dshow::SourceStream,
                                    public IAMStreamConfig,
                                    public IKsPropertySet {
 public:
  CTandroStreamStillPin(HRESULT* hr, CTandro* parent);
  ~CTandroStreamStillPin() override;
  QEL_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadDestroy() override;
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* mt) override;
  HRESULT GetMediaType(int position, qel::dshow::MediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override;
  STDMETHODIMP Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }

  // IAMStreamConfig
  STDMETHODIMP SetFormat(AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** mt) override;
  STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override;
  STDMETHODIMP GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) override;
  // IKsPropertySet
  STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength, LPVOID data,
                   DWORD dataLength, DWORD* returned) override;
  STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

  int32_t CurrentFormatIndex() const { return currentFormatIndex_; }

 private:
  CTandro* parent_;
  VideoDevice* device_;
  qel::dshow::CritSec pinLock_;
  qel::dshow::MediaType current_;
  LONG currentWidth_ = 0, currentHeight_ = 0;
  int32_t currentFormatIndex_ = 0;
  JpegDecoder decoder_;
};

// IKsPropertySet::Get and QuerySupported of a pin that reports one category.
HRESULT PinCategoryGet(const GUID& category, REFGUID set, DWORD id, LPVOID data, DWORD dataLength,
                       DWORD* returned);
HRESULT PinCategoryQuerySupported(REFGUID set, DWORD id, DWORD* support);

}  // namespace tandro

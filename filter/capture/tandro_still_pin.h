// The virtual camera's still pin: offers the physical camera's MJPG sizes as still formats, sets the
// chosen one on the physical still pin and republishes each still that the still renderer hands
// over. It checks MJPEG stills with a decoder of its own, so its checks never share state with the
// capture pin's.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "jpeg_decoder.h"
#include "lock.h"
#include "output_pin.h"

namespace tandro {

class CTandro;
class VideoDevice;

// Attempts at a good MJPEG still before the next one is taken unchecked.
inline constexpr int kStillCheckAttempts = 5;

class CTandroStreamStillPin final : public COutputPin {
 public:
  CTandroStreamStillPin(HRESULT* hr, CTandro* parent);
  ~CTandroStreamStillPin() override;
  QEL_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadDestroy() override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }

  int32_t CurrentFormatIndex() const { return currentFormatIndex_; }

 protected:
  std::vector<FormatRecord> Formats() const override;
  const GUID& Category() const override { return PIN_CATEGORY_STILL; }
  long MinBuffers() const override { return 1; }
  HandOver& Frames() const override;

 private:
  qel::dshow::CritSec pinLock_;
  LONG currentWidth_ = 0, currentHeight_ = 0;
  int32_t currentFormatIndex_ = 0;
  JpegDecoder decoder_;
};

}  // namespace tandro

/*
 * Serves the filter's still pin. FillBuffer waits on the shared still hand-over under this
 * object's claim, takes one still and copies it into the output sample, retriggering the camera
 * while an MJPG still fails its header check. SetMediaType matches a type against the device's
 * still formats, records its index for that check, sets the camera's still format and makes the
 * normalised type current. OnThreadCreate opens the claim; OnThreadDestroy or the destructor drops
 * it.
 */
#include "tandro_still_pin.h"

#include <algorithm>

#include "format_list.h"
#include "frame_copy.h"
#include "hand_over.h"
#include "module_state.h"
#include "pin_reconnect.h"
#include "tandro_filter.h"
#include "trace_log.h"
#include "video_device.h"

namespace tandro {

using qel::dshow::AutoLock;
using qel::dshow::ComPtr;
using qel::dshow::MediaType;

CTandroStreamStillPin::CTandroStreamStillPin(HRESULT* hr, CTandro* parent)
    : COutputPin(L"Still", hr, parent) {
  AutoLock lock(&pinLock_);
  // The decoder must be ready before FillBuffer passes it to JpegCheckHeader.
  JpegDecoderInitYuy2(&decoder_);
  // The result is not checked; a pin with no still formats keeps current_ as GetMediaType leaves
  // it.
  GetMediaType(kPlaceholderRecords, &current_);
}

CTandroStreamStillPin::~CTandroStreamStillPin() {
  AutoLock lock(&pinLock_);
  // Only this object's claim: another object's still pin may still wait for stills.
  CloseClaim();
}

HRESULT STDMETHODCALLTYPE CTandroStreamStillPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  using qel::dshow::GetInterface;
  // The still trigger is the filter's.
  if (riid == IID_IAMVideoControl) return parent_->NonDelegatingQueryInterface(riid, ppv);
  return COutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTandroStreamStillPin::FillBuffer(IMediaSample* out) {
  AutoLock lock(&pinLock_);
  HandOver& handOver = StillHandOver();
  auto stopping = [this] { return StopRequested(); };
  if (!handOver.IsOpen()) return S_FALSE;  // stopped: end of the still stream
  // Any result other than Ready or Closed skips this delivery, and the streaming thread comes back
  // to wait again.
  HandOver::Wait w = handOver.WaitReady(parent_, stopping);
  if (w == HandOver::Wait::Closed) return S_FALSE;
  if (w != HandOver::Wait::Ready) return qel::dshow::S_SKIP_DELIVERY;
  HandOver::Taken still = handOver.Take(parent_);
  BYTE* dst = nullptr;
  if (FAILED(out->GetPointer(&dst)) || !dst) return S_FALSE;
  if (!still) return qel::dshow::S_SKIP_DELIVERY;

  // The list is read again for each still. An index outside it, such as -1 before any
  // SetMediaType, counts as not MJPG, and the still is copied unchecked.
  std::vector<FormatRecord> list = device_->StillFormats();
  bool mjpg = currentFormatIndex_ >= 0 && currentFormatIndex_ < static_cast<int32_t>(list.size()) &&
              list[static_cast<size_t>(currentFormatIndex_)].subtype == MEDIASUBTYPE_MJPG;
  if (mjpg) {
    int32_t width = list[static_cast<size_t>(currentFormatIndex_)].width;
    int32_t height = list[static_cast<size_t>(currentFormatIndex_)].height;
    // Each failed check drops the still, triggers the camera again and takes the next one. After
    // kStillCheckAttempts failures, the last still taken is delivered without a check.
    for (int attempt = 0; attempt < kStillCheckAttempts; ++attempt) {
      BYTE* data = nullptr;
      long length = 0;
      if (still && SUCCEEDED(still->GetPointer(&data)) && data)
        length = std::min(still->GetActualDataLength(), still->GetSize());
      if (data && length > 0 &&
          JpegCheckHeader(data, static_cast<size_t>(length), &decoder_, &width, &height) == 0)
        break;
      TraceLog(L"StillPin Snapshot MJPG error :%d", attempt);
      still.Reset();  // lets the still renderer go on
      device_->TriggerHardwareStill();
      // A retry that meets Stop ends the still stream instead of waiting on.
      w = handOver.WaitReady(parent_, stopping);
      if (w == HandOver::Wait::Closed) return S_FALSE;
      if (w != HandOver::Wait::Ready) return qel::dshow::S_SKIP_DELIVERY;
      still = handOver.Take(parent_);
    }
    if (!still) return qel::dshow::S_SKIP_DELIVERY;
  }

  BYTE* src = nullptr;
  long length = 0;
  if (SUCCEEDED(still->GetPointer(&src)) && src)
    length = std::min(still->GetActualDataLength(), still->GetSize());
  // Clamped to the output buffer and never below zero. For example, a 614400-byte still copied
  // into a 600000-byte sample keeps only its first 600000 bytes.
  length = std::max(0L, std::min(length, out->GetSize()));
  if (length > 0) FastFrameCopy(dst, src, static_cast<size_t>(length));
  out->SetActualDataLength(length);
  return length > 0 ? S_OK : qel::dshow::S_SKIP_DELIVERY;
}

HRESULT CTandroStreamStillPin::OnThreadCreate() {
  AutoLock lock(&pinLock_);
  // The still stream may start before the filter runs: stills are taken from then on.
  OpenClaim();
  return S_OK;
}

HRESULT CTandroStreamStillPin::OnThreadDestroy() {
  AutoLock lock(&pinLock_);
  StreamEnded();
  return S_OK;
}

HandOver& CTandroStreamStillPin::Frames() const { return StillHandOver(); }

std::vector<FormatRecord> CTandroStreamStillPin::Formats() const {
  return device_ ? device_->StillFormats() : std::vector<FormatRecord>();
}

HRESULT CTandroStreamStillPin::SetMediaType(const AM_MEDIA_TYPE* mt) {
  AutoLock lock(lock_);
  if (!mt || !HasVideoInfo(*mt) || !device_) return E_INVALIDARG;
  const auto& b = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader;
  // These are stored before the lookup, so they change even when the type is refused below.
  currentWidth_ = b.biWidth;
  currentHeight_ = b.biHeight;
  std::vector<FormatRecord> list = device_->StillFormats();
  // The match is on width, height and compression; a negative result means no still format fits.
  int index = FindRecord(list, b.biWidth, b.biHeight, b.biCompression);
  if (index < 0) return E_INVALIDARG;
  // A subtype the compression does not name would run the camera at the record's subtype.
  if (mt->subtype != list[static_cast<size_t>(index)].subtype) return VFW_E_INVALIDMEDIATYPE;
  currentFormatIndex_ = index;
  // Without a camera still pin, only the index is recorded.
  if (device_->HasStillPin()) device_->SetStillFormat(b.biWidth, b.biHeight, list[static_cast<size_t>(index)].subtype);
  HRESULT hr = SourceStream::SetMediaType(mt);
  if (SUCCEEDED(hr)) {
    MediaType type;
    type = *mt;
    // The copy, normalised to its record, becomes the current type rather than the caller's type.
    NormaliseToRecord(list, &type);
    TakeConnectedType(type);
  }
  return hr;
}

}  // namespace tandro

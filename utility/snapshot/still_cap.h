// The still chain's Sample Grabber callback: every still sample is converted into a 24-bit
// bottom-up picture, and when a still was requested the picture (MJPEG: the camera's bytes as they
// came) is saved into the day's snapshot folder. Embedded in the preview device and never counted:
// its lifetime is its owner's, which must outlive the graph that calls it.
//
// Threading: BufferCB runs on the still chain's streaming thread; SetStillFormat while that chain
// is stopped; the setters from any thread.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "aligned_buffer.h"
#include "com_unknown.h"
#include "media_type.h"
#include "unique_handle.h"

namespace qel::utility {

class StillCap final : public qel::dshow::UncountedComObject<ISampleGrabberCB> {
 public:
  StillCap();
  ~StillCap() override;

  // E_NOTIMPL: the grabber is used in buffer mode.
  STDMETHODIMP SampleCB(double sampleTime, IMediaSample* sample) override;
  // VFW_E_INVALIDMEDIATYPE without a valid still format; otherwise S_OK, also for buffers that
  // are shorter than the format (skipped: nothing converted or saved, a pending request stays).
  STDMETHODIMP BufferCB(double sampleTime, BYTE* buffer, LONG length) override;

  // VFW_E_INVALIDMEDIATYPE unless a video type with FORMAT_VideoInfo, a whole VIDEOINFOHEADER and
  // width and height in 1..8192; E_OUTOFMEMORY when the picture buffer cannot be had. On any
  // failure the earlier format stays.
  HRESULT SetStillFormat(const AM_MEDIA_TYPE* mt);

  // The same settings as the renderer's (CGrabRenderer).
  void SetMirrorMode(int32_t mode);
  bool SetSnapshotFormat(int32_t format);
  void SetUpscaleType(int32_t type);
  void SetPopUpDisabled(int32_t flag);
  int32_t MirrorMode() const { return mirror_.load(); }
  int32_t SnapshotFormat() const { return format_.load(); }
  int32_t UpscaleType() const { return upscale_.load(); }
  int32_t PopUpDisabled() const { return popUpDisabled_.load(); }

  int32_t Width() const { return width_.load(); }
  int32_t Height() const { return height_.load(); }
  // The last still file that was written; empty before the first.
  std::wstring LastStillFileName() const;

  // Still hand-over (used by TakeStillSnapshot), as the renderer's snapshot hand-over:
  // RequestStill resets the done event and leaves a new ticket pending; BufferCB saves the next
  // still, records the ticket it answered with the outcome and sets the event.
  int32_t RequestStill();
  bool StillPending() const { return requested_.load() != 0; }
  HANDLE StillDoneEvent() const { return done_.Get(); }
  bool StillAnswered(int32_t ticket, int32_t* result) const;

 private:
  int32_t SaveStill(const BYTE* buffer, LONG length, const GUID& subtype, int32_t width,
                    int32_t height, std::wstring* name);

  mutable std::mutex formatLock_;  // media type and picture buffer against SetStillFormat
  qel::dshow::MediaType mediaType_;
  std::atomic<int32_t> width_{0}, height_{0};
  size_t pictureSize_ = 0;
  AlignedBuffer picture_;  // 24-bit bottom-up, rows padded to 4 bytes

  UniqueHandle done_;
  std::atomic<int32_t> requested_{0};  // the pending ticket, 0 for none
  std::atomic<int32_t> lastTicket_{0};
  std::atomic<int64_t> answer_{0};  // ticket << 32 | result
  std::atomic<int32_t> mirror_{0}, format_{1}, upscale_{0}, popUpDisabled_{0};
  mutable std::mutex nameLock_;
  std::wstring lastStill_;
};

}  // namespace qel::utility

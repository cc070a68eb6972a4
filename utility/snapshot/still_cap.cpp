/*
 * Implements the still capture's grabber callback and its ticket hand-over. SetStillFormat checks
 * and copies the media type and allocates a padded 24-bit picture buffer, under formatLock_.
 * BufferCB, under the same lock, converts each YUY2 or RGB24 sample into that buffer. It then
 * claims any pending ticket and saves the still through the snapshot folder code. The outcome is
 * packed with its ticket into one atomic, so a waiter reads both together, and the done event is
 * set only after that store.
 */
#include "still_cap.h"

#include "frame_image.h"
#include "media_type.h"
#include "mirror_mode.h"
#include "snapshot_folder.h"
#include "streaming_copy.h"
#include "yuy2_to_rgb.h"

namespace qel::utility {
namespace {

constexpr LONG kMaxStillSide = 8192;

const VIDEOINFOHEADER* UsableVideoInfo(const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo) return nullptr;
  // The helper can still give null, for instance when the format block is not a whole
  // VIDEOINFOHEADER.
  const VIDEOINFOHEADER* vih = qel::dshow::VideoInfo(mt);
  if (vih == nullptr) return nullptr;
  const LONG width = vih->bmiHeader.biWidth, height = vih->bmiHeader.biHeight;
  // A negative height, which is a top-down format, is refused along with any side outside 1..8192.
  if (width <= 0 || height <= 0 || width > kMaxStillSide || height > kMaxStillSide) return nullptr;
  return vih;
}

// Rounds three bytes a pixel up to a multiple of 4: width 5 gives 15, rounded to 16; width 4 gives
// 12.
size_t PictureStride(int32_t width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }

int64_t PackAnswer(int32_t ticket, int32_t result) {
  // The result goes through uint32_t so a negative code keeps its bits in the low half without
  // sign-extending over the ticket: ticket 3 with result -3 packs to 0x00000003FFFFFFFD.
  return (static_cast<int64_t>(ticket) << 32) | static_cast<uint32_t>(result);
}

// YUY2 (top-down) into the 24-bit bottom-up picture: upright, or turned by 180 degrees.
void ConvertYuy2Still(const BYTE* source, uint8_t* picture, int32_t width, int32_t height,
                      bool mirrorFlip) {
  // The YUY2 row holds 2 bytes a pixel for the even part of the width; an odd width's last pixel
  // has no source bytes.
  const size_t in = static_cast<size_t>(width & ~1) * 2, out = PictureStride(width);
  // The output is unpadded only when width is a multiple of 4, so the whole frame converts in one
  // call. Width 640 gives 1920 bytes, taking one call; width 642 gives 1926 padded to 1928, taking
  // the row loop.
  if (out == static_cast<size_t>(width) * 3 && (width & 1) == 0) {
    if (mirrorFlip) {
      Yuy2ToRgb24Mirrored(picture, source, width, height, 1);
    } else {
      Yuy2ToRgb24(picture, source, width, height, 0);
    }
    return;
  }
  // Padded rows: one row at a time, so every row starts on its stride.
  for (int32_t row = 0; row < height; ++row) {
    // Unmirrored, picture row r takes source row height-1-r, turning the top-down source into an
    // upright bottom-up picture. Mirrored, it takes row r, which with the mirrored conversion
    // turns the picture by 180 degrees.
    const int32_t from = mirrorFlip ? row : height - 1 - row;
    if (mirrorFlip) {
      Yuy2ToRgb24Mirrored(picture + out * row, source + in * from, width, 1, 1);
    } else {
      Yuy2ToRgb24(picture + out * row, source + in * from, width, 1, 1);
    }
  }
}

}  // namespace

// An auto-reset event that starts unset.
StillCap::StillCap() : done_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

StillCap::~StillCap() = default;

STDMETHODIMP StillCap::SampleCB(double, IMediaSample*) { return E_NOTIMPL; }

HRESULT StillCap::SetStillFormat(const AM_MEDIA_TYPE* mt) {
  if (mt == nullptr) return VFW_E_INVALIDMEDIATYPE;
  const VIDEOINFOHEADER* vih = UsableVideoInfo(*mt);
  if (vih == nullptr) return VFW_E_INVALIDMEDIATYPE;
  const int32_t width = vih->bmiHeader.biWidth, height = vih->bmiHeader.biHeight;
  const size_t size = PictureStride(width) * static_cast<size_t>(height);
  // The lock is taken only after validation. Nothing is replaced until both the buffer and the
  // copy succeed, so a failure keeps the earlier format.
  std::lock_guard<std::mutex> lock(formatLock_);
  AlignedBuffer picture;
  if (!picture.Allocate(size)) return E_OUTOFMEMORY;
  qel::dshow::MediaType copy(*mt);
  // The copy must carry a format block whenever the source had one.
  if (!copy.Valid() || (mt->cbFormat != 0 && copy->pbFormat == nullptr)) return E_OUTOFMEMORY;
  mediaType_ = copy;
  picture_ = std::move(picture);
  pictureSize_ = size;
  width_.store(width);
  height_.store(height);
  return S_OK;
}

int32_t StillCap::SaveStill(const BYTE* buffer, LONG length, const GUID& subtype, int32_t width,
                            int32_t height, std::wstring* name) {
  if (subtype == MEDIASUBTYPE_MJPG) {
    // The camera's JPEG as it came, whatever the format, upscale and mirror settings.
    return WriteNumberedSnapshot(SnapshotCounter::kStill, L"jpg", buffer,
                                 static_cast<size_t>(length), name);
  }
  // The picture buffer holds nothing of this still: no file, and the request is told so.
  if (subtype != MEDIASUBTYPE_YUY2 && subtype != MEDIASUBTYPE_RGB24) return kImageNotConverted;
  return SaveNumberedSnapshot(SnapshotCounter::kStill, upscale_.load(), picture_.Data(), width,
                              height, format_.load(), 0, name);
}

STDMETHODIMP StillCap::BufferCB(double, BYTE* buffer, LONG length) {
  std::lock_guard<std::mutex> lock(formatLock_);
  if (!mediaType_.Valid() || UsableVideoInfo(*mediaType_) == nullptr || !picture_) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  const GUID subtype = mediaType_->subtype;
  const int32_t width = width_.load(), height = height_.load();
  // Empty or null samples return without touching a pending ticket.
  if (buffer == nullptr || length <= 0) return S_OK;
  if (subtype == MEDIASUBTYPE_YUY2) {
    // A 640 x 480 YUY2 still needs at least 614400 bytes; fewer are skipped.
    if (static_cast<size_t>(length) < static_cast<size_t>(width & ~1) * 2 * height) return S_OK;
    ConvertYuy2Still(buffer, picture_.Data(), width, height, mirror_.load() == kMirrorFlip);
  } else if (subtype == MEDIASUBTYPE_RGB24) {
    if (static_cast<size_t>(length) < pictureSize_) return S_OK;
    // RGB24 with a positive height already has this bottom-up, padded layout, so a straight copy
    // of pictureSize_ bytes fills the picture.
    StreamingCopySse2(buffer, picture_.Data(), pictureSize_);  // never mirrored
  }

  // The exchange claims the ticket, so each ticket is answered once. Samples of other subtypes,
  // such as MJPG, reach here without conversion.
  const int32_t ticket = requested_.exchange(0);
  if (ticket == 0) return S_OK;
  std::wstring name;
  // The file is written while formatLock_ is held, so SetStillFormat waits until the save is done.
  const int32_t result = SaveStill(buffer, length, subtype, width, height, &name);
  if (result == kImageSaved) {
    std::lock_guard<std::mutex> nameLock(nameLock_);
    lastStill_ = name;
  }
  // Stored before SetEvent, so a waiter woken by the event finds the answer.
  answer_.store(PackAnswer(ticket, result));
  SetEvent(done_.Get());
  return S_OK;
}

void StillCap::SetMirrorMode(int32_t mode) {
  // Any mode other than kMirrorFlip becomes kMirrorNone.
  mirror_.store(mode == kMirrorFlip ? kMirrorFlip : kMirrorNone);
}

bool StillCap::SetSnapshotFormat(int32_t format) {
  if (format < 0 || format > 2) return false;
  format_.store(format);
  return true;
}

void StillCap::SetUpscaleType(int32_t type) { upscale_.store(type); }
void StillCap::SetPopUpDisabled(int32_t flag) { popUpDisabled_.store(flag); }

std::wstring StillCap::LastStillFileName() const {
  std::lock_guard<std::mutex> lock(nameLock_);
  return lastStill_;
}

int32_t StillCap::RequestStill() {
  ResetEvent(done_.Get());
  // Atomic signed addition wraps, so past the largest int32_t the ticket would be 0 or negative.
  // Numbering then restarts at 1, keeping 0 free to mean no request.
  int32_t ticket = lastTicket_.fetch_add(1) + 1;
  if (ticket <= 0) {
    lastTicket_.store(1);
    ticket = 1;
  }
  requested_.store(ticket);
  return ticket;
}

bool StillCap::StillAnswered(int32_t ticket, int32_t* result) const {
  const int64_t answer = answer_.load();
  // The ticket is in the high half. The initial answer of 0 matches no ticket, because tickets
  // start at 1.
  if (static_cast<int32_t>(answer >> 32) != ticket) return false;
  if (result != nullptr) *result = static_cast<int32_t>(static_cast<uint32_t>(answer));
  return true;
}

}  // namespace qel::utility

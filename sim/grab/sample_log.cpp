/*
 * SampleLog keeps one SampleRecord per sample that the Sample Grabber passes to SampleCB. A single
 * mutex guards the record vector, the connected subtype and the connected size, and the readers
 * use the same mutex. SetFormat records the subtype and size before the graph runs. When
 * followTypeChanges_ is set, a sample that carries its own media type replaces them during
 * streaming. Each frame's counter is read using the layout for the current subtype and size, and
 * MJPEG frames are also checked for shape. Readers either take a copy with Frames or poll the
 * count through WaitForCount.
 */
#include "sample_log.h"

#include <uuids.h>

#include "jpeg_shape.h"
#include "media_type.h"
#include "sim_frame_counter.h"

namespace qel::sim {

void SampleLog::SetFormat(const AM_MEDIA_TYPE &mt) {
  std::lock_guard<std::mutex> lock(lock_);
  SetFormatLocked(mt);
}

// The caller must already hold lock_. SetFormat and SampleCB both take the lock before they call
// this.
void SampleLog::SetFormatLocked(const AM_MEDIA_TYPE &mt) {
  subtype_ = mt.subtype;
  // A type without a VIDEOINFOHEADER says no size: no counter is read at a
  // stale one.
  const VIDEOINFOHEADER *v = qel::dshow::VideoInfo(mt);
  width_ = v ? v->bmiHeader.biWidth : 0;
  height_ = v ? v->bmiHeader.biHeight : 0;
}

STDMETHODIMP SampleLog::SampleCB(double, IMediaSample *sample) {
  if (!sample)
    return S_OK;
  SampleRecord r;
  r.arrivedMs = GetTickCount();
  BYTE *data = nullptr;
  sample->GetPointer(&data);
  r.length = sample->GetActualDataLength();
  const HRESULT timeHr = sample->GetTime(&r.start, &r.stop);
  r.timed = SUCCEEDED(timeHr); // VFW_S_NO_STOP_TIME still carries a start time
  r.hasTime = timeHr == S_OK;
  r.mediaTimed = sample->GetMediaTime(&r.mediaStart, &r.mediaStop) == S_OK;
  r.syncPoint = sample->IsSyncPoint() == S_OK;
  AM_MEDIA_TYPE *changed =
      nullptr; // only a sample that changes the format carries a type
  // Every value from the sample is read before the lock is taken, so the lock covers only the
  // shared format and the vector.
  if (followTypeChanges_ && sample->GetMediaType(&changed) != S_OK)
    changed = nullptr;

  std::lock_guard<std::mutex> lock(lock_);
  if (changed) {
    SetFormatLocked(*changed);
    // SetFormatLocked copies the subtype and size out of the type, so nothing refers to the type
    // after it is freed here.
    qel::dshow::DeleteMediaType(changed);
  }
  const bool hasBytes = data && r.length > 0;
  // The counter is read using the format after this sample's own type change, so the first frame
  // at a new size is read at that new size.
  r.counterRead =
      hasBytes && ReadFrameCounter(LayoutOf(subtype_, width_, height_), data,
                                   r.length, &r.counter);
  if (!r.counterRead)
    r.counter = 0;
  if (subtype_ == MEDIASUBTYPE_MJPG)
    r.goodJpeg = IsBaselineJpegOfSize(data, r.length, width_, height_);
  // With First, bytes are kept only while frames_ is empty, and again after Clear. If the first
  // frame has no bytes, no frame keeps any.
  if (hasBytes && (keep_ == KeepBytes::All ||
                   (keep_ == KeepBytes::First && frames_.empty())))
    r.bytes.assign(data, data + r.length);
  frames_.push_back(std::move(r));
  return S_OK;
}

// Returns a copy, so the caller can read it while the callback keeps appending.
std::vector<SampleRecord> SampleLog::Frames() {
  std::lock_guard<std::mutex> lock(lock_);
  return frames_;
}

size_t SampleLog::Count() {
  std::lock_guard<std::mutex> lock(lock_);
  return frames_.size();
}

bool SampleLog::WaitForCount(size_t n, DWORD ms) {
  DWORD t0 = GetTickCount();
  // Unsigned subtraction survives tick wraparound. For example, t0 0xFFFFFFF0 and a current tick
  // of 0x10 give 0x20, which is 32 ms. If n has already been reached, including n of 0, this
  // returns true at once.
  while (Count() < n) {
    if (GetTickCount() - t0 > ms)
      return false;
    Sleep(10);
  }
  return true;
}

void SampleLog::Clear() {
  std::lock_guard<std::mutex> lock(lock_);
  frames_.clear();
}

GUID SampleLog::Subtype() {
  std::lock_guard<std::mutex> lock(lock_);
  return subtype_;
}

int SampleLog::Width() {
  std::lock_guard<std::mutex> lock(lock_);
  return width_;
}

int SampleLog::Height() {
  std::lock_guard<std::mutex> lock(lock_);
  return height_;
}

} // namespace qel::sim

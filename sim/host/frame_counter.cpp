/*
 * FrameCounter is a Sample Grabber callback that folds each frame into running FrameStats instead
 * of keeping records. It tracks the frame count, byte totals and extremes, counter repeats and
 * gaps, and timestamp order, and it keeps the bytes of the first frame. The layout comes from
 * SetFormat or from a type carried by a sample. Stats and FirstFrame return copies under the same
 * mutex.
 */
#include "frame_counter.h"

#include <amvideo.h>
#include <uuids.h>

#include <algorithm>

#include "media_type.h"

namespace simhost {

// A type without a VIDEOINFOHEADER gives a default layout.
qel::sim::FrameLayout LayoutOf(const AM_MEDIA_TYPE& mt) {
  const VIDEOINFOHEADER* vih = VideoInfo(&mt);
  if (!vih) return {};
  return qel::sim::LayoutOf(mt.subtype, vih->bmiHeader.biWidth, vih->bmiHeader.biHeight);
}

STDMETHODIMP FrameCounter::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // Both interfaces are answered with the same ISampleGrabberCB pointer.
  if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
    *ppv = static_cast<ISampleGrabberCB*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

void FrameCounter::SetFormat(const AM_MEDIA_TYPE& mt) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_layout = LayoutOf(mt);
}

STDMETHODIMP FrameCounter::SampleCB(double, IMediaSample* sample) {
  if (!sample) return S_OK;
  REFERENCE_TIME start = 0, end = 0;
  HRESULT timeHr = sample->GetTime(&start, &end);
  LONGLONG mediaStart = 0, mediaEnd = 0;
  const bool mediaTimed = sample->GetMediaTime(&mediaStart, &mediaEnd) == S_OK;
  long length = sample->GetActualDataLength();
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  MediaTypePtr changed;  // only a sample that changes the format carries a type
  const bool newType = sample->GetMediaType(changed.Put()) == S_OK && changed;

  std::lock_guard<std::mutex> lock(m_lock);
  FrameStats& s = m_stats;
  if (newType) m_layout = LayoutOf(*changed.Get());
  // The first frame seeds min and max with its own length, so std::min does not stay at 0.
  if (s.frames == 0) {
    s.minBytes = s.maxBytes = length;
    if (data && length > 0) m_first.assign(data, data + length);
  }
  ++s.frames;
  s.bytes += length;
  s.minBytes = std::min(s.minBytes, length);
  s.maxBytes = std::max(s.maxBytes, length);
  if (mediaTimed) ++s.mediaTimed;

  uint32_t counter = 0;
  if (qel::sim::ReadFrameCounter(m_layout, data, length, &counter)) {
    // For example, a last counter of 5 followed by 8 adds 2 gaps. A following 8, or anything
    // lower, counts as a repeat.
    if (s.counterRead == 0)
      s.counterFirst = counter;
    else if (counter <= s.counterLast)
      ++s.counterRepeats;
    else
      s.counterGaps += counter - s.counterLast - 1;
    s.counterLast = counter;
    ++s.counterRead;
  }

  // VFW_S_NO_STOP_TIME still carries a start time; only a failure means "no time".
  if (FAILED(timeHr)) {
    ++s.untimed;
    return S_OK;
  }
  // m_haveTime is used instead of the frame count because the first frames may be untimed.
  // firstStart comes from the first timed frame.
  if (!m_haveTime) {
    s.firstStart = start;
    m_haveTime = true;
  } else if (start <= s.lastStart) {
    ++s.nonIncreasing;
  }
  s.lastStart = start;
  return S_OK;
}

FrameStats FrameCounter::Stats() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_stats;
}

std::vector<BYTE> FrameCounter::FirstFrame() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_first;
}

}  // namespace simhost

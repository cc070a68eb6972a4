#include "frame_counter.h"

#include <algorithm>

namespace simhost {

STDMETHODIMP FrameCounter::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
    *ppv = static_cast<ISampleGrabberCB*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP FrameCounter::SampleCB(double, IMediaSample* sample) {
  if (!sample) return S_OK;
  REFERENCE_TIME start = 0, end = 0;
  HRESULT timeHr = sample->GetTime(&start, &end);
  long length = sample->GetActualDataLength();
  BYTE* data = nullptr;
  sample->GetPointer(&data);

  std::lock_guard<std::mutex> lock(m_lock);
  FrameStats& s = m_stats;
  if (s.frames == 0) {
    s.minBytes = s.maxBytes = length;
    if (data && length > 0) m_first.assign(data, data + length);
  }
  ++s.frames;
  s.bytes += length;
  s.minBytes = std::min(s.minBytes, length);
  s.maxBytes = std::max(s.maxBytes, length);
  // VFW_S_NO_STOP_TIME still carries a start time; only a failure means "no time".
  if (FAILED(timeHr)) {
    ++s.untimed;
    return S_OK;
  }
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

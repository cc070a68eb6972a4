// The Sample Grabber's callback: counts frames, checks their time stamps, reads the simulated
// camera's frame counter from each frame and keeps the first frame.
#pragma once

#include <windows.h>
#include <qedit.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "sim_frame_counter.h"

namespace simhost {

struct FrameStats {
  long frames = 0;
  long untimed = 0;          // samples without a start time
  long nonIncreasing = 0;    // start times not later than the one before
  LONGLONG firstStart = 0, lastStart = 0;  // 100 ns units
  long long bytes = 0;
  long minBytes = 0, maxBytes = 0;
  long mediaTimed = 0;       // samples whose media time is set
  // The simulated camera's frame counter, on the frames where it could be read.
  long counterRead = 0;
  uint32_t counterFirst = 0, counterLast = 0;
  long counterRepeats = 0;     // counters not greater than the one read before
  long long counterGaps = 0;   // counter values skipped between two frames read
};

// The counter layout of a connected stream of the simulated camera.
qel::sim::FrameLayout LayoutOf(const AM_MEDIA_TYPE& mt);

class FrameCounter final : public ISampleGrabberCB {
 public:
  // IUnknown: the counter lives on the host's stack and outlives the graph.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SampleCB(double time, IMediaSample* sample) override;
  STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

  // The connected type, set before the graph runs; a sample that carries a new type replaces it.
  void SetFormat(const AM_MEDIA_TYPE& mt);
  FrameStats Stats() const;
  std::vector<BYTE> FirstFrame() const;

 private:
  mutable std::mutex m_lock;
  FrameStats m_stats;
  qel::sim::FrameLayout m_layout;
  bool m_haveTime = false;
  std::vector<BYTE> m_first;
};

}  // namespace simhost

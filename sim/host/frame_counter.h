// The Sample Grabber's callback: counts frames, checks their time stamps and keeps the first frame.
#pragma once

#include <windows.h>
#include <qedit.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace simhost {

struct FrameStats {
  long frames = 0;
  long untimed = 0;          // samples without a start time
  long nonIncreasing = 0;    // start times not later than the one before
  LONGLONG firstStart = 0, lastStart = 0;  // 100 ns units
  long long bytes = 0;
  long minBytes = 0, maxBytes = 0;
};

class FrameCounter final : public ISampleGrabberCB {
 public:
  // IUnknown: the counter lives on the host's stack and outlives the graph.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SampleCB(double time, IMediaSample* sample) override;
  STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

  FrameStats Stats() const;
  std::vector<BYTE> FirstFrame() const;

 private:
  mutable std::mutex m_lock;
  FrameStats m_stats;
  bool m_haveTime = false;
  std::vector<BYTE> m_first;
};

}  // namespace simhost

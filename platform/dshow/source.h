// A push source: a filter that owns output pins, each with a streaming thread that runs while the
// filter is paused or running, asks the derived pin to fill one sample at a time and delivers it.
#pragma once

#include "base_filter.h"
#include "base_pin.h"

#include <memory>
#include <thread>
#include <vector>

namespace qel::dshow {

class SourceStream;

class SourceFilter : public BaseFilter {
 public:
  SourceFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid);
  ~SourceFilter() override;

  int GetPinCount() override;
  BasePin* GetPin(int n) override;
  // Called by SourceStream's constructor; the filter owns the pin from then on.
  void AddPin(SourceStream* pin);

 protected:
  CritSec stateLock_;

 private:
  std::vector<std::unique_ptr<SourceStream>> pins_;
};

// FillBuffer's answer for "nothing to deliver this time": the sample goes back to the allocator
// and the loop asks again. A sample left with no data (actual length 0) is treated the same way.
constexpr HRESULT S_SKIP_DELIVERY = 0x00040301;

class SourceStream : public OutputPin {
 public:
  // Adds itself to filter's pins. *hr is left as it is on success.
  SourceStream(const wchar_t* name, HRESULT* hr, SourceFilter* filter);
  ~SourceStream() override;

  // Fills one sample on the streaming thread. S_OK delivers it (unless it holds no data),
  // S_SKIP_DELIVERY drops it, S_FALSE ends the stream with end-of-stream, a failure ends it with
  // end-of-stream and EC_ERRORABORT.
  virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
  virtual HRESULT OnThreadCreate() { return S_OK; }
  virtual HRESULT OnThreadDestroy() { return S_OK; }
  virtual HRESULT OnThreadStartPlay() { return S_OK; }
  // The downstream pin did not take a sample (a result other than S_OK): the stream ends after
  // this, on the streaming thread.
  virtual void OnDeliverRefused(HRESULT) {}

  HRESULT Active() override;
  HRESULT Inactive() override;

  enum class WaitResult { Signalled, Stopping, TimedOut };
  // Waits for h (null: only for the stop) up to ms; the filter's Stop interrupts the wait.
  WaitResult WaitOrStop(HANDLE h, DWORD ms);
  bool StopRequested() const;
  bool ThreadRunning() const { return thread_.joinable(); }

 protected:
  SourceFilter* source_;

 private:
  void ThreadMain();

  HANDLE stop_ = nullptr;  // manual-reset, set while the stream must end
  std::thread thread_;
};

}  // namespace qel::dshow

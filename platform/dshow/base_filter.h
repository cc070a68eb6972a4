// The filter base: IBaseFilter with the filter state, the reference clock and stream start time,
// the graph it joined, event notification to the graph, and enumeration of the derived class's pins.
#pragma once

// The standard headers first: dshow.h's strsafe.h poisons the wide printf names they use.
#include <atomic>
#include <string>

#include "com_object.h"
#include "com_ptr.h"
#include "lock.h"

#include <dshow.h>

namespace qel::dshow {

class BasePin;

class BaseFilter : public UnknownBase, public IBaseFilter {
 public:
  // lock: the filter's state lock, owned by the derived class (it must outlive the filter base).
  BaseFilter(const wchar_t* name, IUnknown* outer, CritSec* lock, REFCLSID clsid);
  ~BaseFilter() override;
  QEL_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Pins of the derived class; a pin returned here lives as long as the filter.
  virtual int GetPinCount() = 0;
  virtual BasePin* GetPin(int n) = 0;

  // IPersist
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  // IMediaFilter: Stop makes every pin inactive, Pause from Stopped makes them active, Run from
  // Stopped pauses first and then runs every pin with the start time.
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
  // IBaseFilter
  STDMETHODIMP EnumPins(IEnumPins** e) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* info) override;

  // Sends an event to the graph's event sink; E_NOTIMPL when the filter is in no graph.
  HRESULT NotifyEvent(long code, LONG_PTR p1, LONG_PTR p2);
  FILTER_STATE State() const { return state_.load(); }
  bool IsStopped() const { return State() == State_Stopped; }
  bool IsRunning() const { return State() == State_Running; }
  // The current stream time: clock time minus the start time given to Run. E_FAIL without a clock.
  HRESULT StreamTime(REFERENCE_TIME* t);
  REFERENCE_TIME StartTime() const { return start_; }
  ComPtr<IReferenceClock> Clock();
  CritSec* StateLock() const { return lock_; }
  // The graph, held without a reference (the graph holds the filter).
  IFilterGraph* Graph() const { return graph_; }
  const std::wstring& Name() const { return name_; }

 protected:
  CritSec* lock_;
  std::atomic<FILTER_STATE> state_{State_Stopped};
  REFERENCE_TIME start_ = 0;

 private:
  CritSec clockLock_;
  ComPtr<IReferenceClock> clock_;
  IFilterGraph* graph_ = nullptr;
  IMediaEventSink* sink_ = nullptr;
  std::wstring name_;
  CLSID clsid_;
};

}  // namespace qel::dshow

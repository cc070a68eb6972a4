/*
 * Implements the filter side of IBaseFilter on top of the pins that the derived class supplies.
 * State changes take the filter's state lock and walk the pins in index order, and a move from
 * Stopped to Running always goes through Pause first. The reference clock sits behind its own
 * lock, so Clock and StreamTime never need the state lock. The graph and its event sink are kept
 * as plain pointers set by JoinFilterGraph and used by QueryFilterInfo and NotifyEvent.
 */
#include "base_filter.h"

#include "base_pin.h"
#include "enumerators.h"

namespace qel::dshow {

BaseFilter::BaseFilter(const wchar_t* name, IUnknown* outer, CritSec* lock, REFCLSID clsid)
    : UnknownBase(outer), lock_(lock), name_(name ? name : L""), clsid_(clsid) {}

BaseFilter::~BaseFilter() = default;

HRESULT STDMETHODCALLTYPE BaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
    return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  return UnknownBase::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP BaseFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

STDMETHODIMP BaseFilter::Stop() {
  AutoLock lock(lock_);
  HRESULT result = S_OK;
  // Pins are made inactive only when the filter is not already stopped. The first failure is the
  // one returned, but every remaining pin is still made inactive, and the state becomes Stopped
  // either way.
  if (State() != State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      BasePin* p = GetPin(i);
      if (!p) continue;
      HRESULT hr = p->Inactive();
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
  }
  state_ = State_Stopped;
  return result;
}

STDMETHODIMP BaseFilter::Pause() {
  AutoLock lock(lock_);
  // Pins are activated only on the move from Stopped. Pausing from Running changes the state
  // without touching any pin.
  if (State() == State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      BasePin* p = GetPin(i);
      if (!p) continue;
      HRESULT hr = p->Active();
      // If pin 2 fails, pins 0 and 1 are made inactive again and the state stays Stopped.
      if (FAILED(hr)) {
        // Leave no pin half started.
        for (int j = 0; j < i; ++j)
          if (BasePin* q = GetPin(j)) q->Inactive();
        return hr;
      }
    }
  }
  state_ = State_Paused;
  return S_OK;
}

STDMETHODIMP BaseFilter::Run(REFERENCE_TIME start) {
  AutoLock lock(lock_);
  if (State() == State_Stopped) {
    // Pause takes the same state lock again while Run already holds it.
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  // The start time is stored even when the filter is already running, but the pins are run only on
  // the first move to Running. If a pin fails there, the state stays Paused, and the pins before
  // it have already been run.
  start_ = start;
  if (State() != State_Running) {
    for (int i = 0; i < GetPinCount(); ++i) {
      BasePin* p = GetPin(i);
      if (!p) continue;
      HRESULT hr = p->Run(start);
      if (FAILED(hr)) return hr;
    }
  }
  state_ = State_Running;
  return S_OK;
}

STDMETHODIMP BaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = State();
  return S_OK;
}

STDMETHODIMP BaseFilter::SetSyncSource(IReferenceClock* clock) {
  AutoLock lock(&clockLock_);
  clock_ = ComPtr<IReferenceClock>(clock);
  return S_OK;
}

STDMETHODIMP BaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  AutoLock lock(&clockLock_);
  *clock = clock_.Get();
  // A null clock still returns S_OK, with *clock set to null.
  if (*clock) (*clock)->AddRef();
  return S_OK;
}

ComPtr<IReferenceClock> BaseFilter::Clock() {
  AutoLock lock(&clockLock_);
  return clock_;
}

HRESULT BaseFilter::StreamTime(REFERENCE_TIME* t) {
  if (!t) return E_POINTER;
  // A copy of the clock is taken under the clock lock, so GetTime is called without holding any
  // lock.
  ComPtr<IReferenceClock> c = Clock();
  if (!c) return E_FAIL;
  REFERENCE_TIME now = 0;
  HRESULT hr = c->GetTime(&now);
  if (FAILED(hr)) return hr;
  *t = now - start_;
  return S_OK;
}

STDMETHODIMP BaseFilter::EnumPins(IEnumPins** e) { return CreatePinEnumerator(this, e); }

STDMETHODIMP BaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  *pin = nullptr;
  AutoLock lock(lock_);
  for (int i = 0; i < GetPinCount(); ++i) {
    BasePin* p = GetPin(i);
    // Ids are compared exactly, including case, against each pin's name.
    if (p && p->Name() == id) {
      *pin = p;
      p->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

STDMETHODIMP BaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  lstrcpynW(info->achName, name_.c_str(), MAX_FILTER_NAME);
  // The caller gets its own reference to the graph, even though the filter holds none.
  info->pGraph = graph_;
  if (graph_) graph_->AddRef();
  return S_OK;
}

STDMETHODIMP BaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  AutoLock lock(lock_);
  // Held without references: the graph owns the filter, a reference back would make a cycle.
  graph_ = graph;
  // The sink is cleared first, so leaving the graph (graph null) stops events. The reference from
  // QueryInterface is released at once because the sink, like the graph, is held without one.
  sink_ = nullptr;
  if (graph) {
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
      sink_ = sink;
      sink->Release();
    }
    if (name) name_ = name;
  }
  return S_OK;
}

STDMETHODIMP BaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT BaseFilter::NotifyEvent(long code, LONG_PTR p1, LONG_PTR p2) {
  IMediaEventSink* sink = sink_;
  if (!sink) return E_NOTIMPL;
  // EC_COMPLETE names the filter that reached the end.
  if (code == EC_COMPLETE && p2 == 0) p2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(code, p1, p2);
}

}  // namespace qel::dshow

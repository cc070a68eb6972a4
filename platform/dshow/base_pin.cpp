/*
 * Implements pin connection and the streaming plumbing between pins. Connect either tries a fully
 * specified type directly, or tries this pin's enumerated types and then the peer's. Each attempt
 * goes through AttemptConnection, which calls CheckConnect, CheckMediaType, SetMediaType, the
 * peer's ReceiveConnection and CompleteConnect in that order, and undoes a failure with
 * BreakConnect and then DropConnection. An output pin picks up the peer's IMemInputPin in
 * CheckConnect, agrees an allocator in CompleteConnect, commits it in Active and decommits it in
 * Inactive and BreakConnect. An input pin hands out or accepts an allocator and refuses samples by
 * filter state and a flushing flag.
 */
#include "base_pin.h"

#include "base_filter.h"
#include "enumerators.h"

#include <uuids.h>

namespace qel::dshow {

// ---- BasePin ----

BasePin::BasePin(const wchar_t* name, BaseFilter* filter, CritSec* lock, PIN_DIRECTION dir)
    : UnknownBase(nullptr), name_(name ? name : L""), filter_(filter), lock_(lock), dir_(dir) {}

BasePin::~BasePin() = default;

HRESULT STDMETHODCALLTYPE BasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
  if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
  return UnknownBase::NonDelegatingQueryInterface(riid, ppv);
}

// A pin lives as long as its filter, so its references are the filter's.
ULONG STDMETHODCALLTYPE BasePin::NonDelegatingAddRef() { return filter_->GetOwner()->AddRef(); }
ULONG STDMETHODCALLTYPE BasePin::NonDelegatingRelease() { return filter_->GetOwner()->Release(); }

// With this default, a pin offers no types, so the first pass of Connect finds nothing unless the
// derived pin overrides it.
HRESULT BasePin::GetMediaType(int, MediaType*) { return VFW_S_NO_MORE_ITEMS; }

HRESULT BasePin::SetMediaType(const AM_MEDIA_TYPE* mt) {
  // mt is dereferenced unchecked. Every caller here passes a type that CheckMediaType has already
  // accepted.
  mt_ = *mt;
  return S_OK;
}

HRESULT BasePin::CheckConnect(IPin* peer) {
  PIN_DIRECTION d;
  HRESULT hr = peer->QueryDirection(&d);
  if (FAILED(hr)) return hr;
  // Two pins with the same direction, such as output to output, are refused.
  return d == dir_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT BasePin::CompleteConnect(IPin*) { return S_OK; }
HRESULT BasePin::BreakConnect() { return S_OK; }

// Only clears the peer and the type. Callers call BreakConnect first so the derived pin can
// release its own connection state.
void BasePin::DropConnection() {
  connected_.Reset();
  mt_.Clear();
}

HRESULT BasePin::AttemptConnection(IPin* receive, const AM_MEDIA_TYPE* mt) {
  HRESULT hr = CheckConnect(receive);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  // Any result other than S_OK, including S_FALSE, counts as a refusal.
  if (CheckMediaType(mt) != S_OK) {
    BreakConnect();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The peer is recorded before the peer's ReceiveConnection is called, so every failure after
  // this point must end in DropConnection.
  connected_ = ComPtr<IPin>(receive);
  hr = SetMediaType(mt);
  if (SUCCEEDED(hr)) {
    hr = receive->ReceiveConnection(this, mt);
    if (SUCCEEDED(hr)) {
      hr = CompleteConnect(receive);
      if (SUCCEEDED(hr)) return S_OK;
      // The peer has already accepted, so it is told to disconnect when this side cannot complete.
      // That way neither pin keeps half a connection.
      receive->Disconnect();
    }
  }
  BreakConnect();
  DropConnection();
  return hr;
}

namespace {
// A refusal of the type only, as opposed to a failure of the connection itself (a device in use,
// an allocator that cannot be had), which says more and so is the one to report.
bool TypeRefused(HRESULT hr) {
  return hr == VFW_E_NO_ACCEPTABLE_TYPES || hr == VFW_E_TYPE_NOT_ACCEPTED ||
         hr == VFW_E_INVALIDMEDIATYPE;
}
}  // namespace

// Restarts the enumerator and attempts every type that matches the partial pattern. A failure of
// the connection itself replaces the remembered result; a type refusal replaces only another
// refusal. For example, with results VFW_E_TYPE_NOT_ACCEPTED, then E_OUTOFMEMORY, then
// VFW_E_TYPE_NOT_ACCEPTED, the result is E_OUTOFMEMORY.
HRESULT BasePin::TryTypes(IPin* receive, const AM_MEDIA_TYPE* pattern, IEnumMediaTypes* types) {
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  if (!types) return last;
  types->Reset();
  for (;;) {
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG got = 0;
    // The loop ends at the end of the list, on an enumerator error, or on a short read.
    if (types->Next(1, &mt, &got) != S_OK || got != 1 || !mt) break;
    bool fits = !pattern || MatchesPartial(*mt, *pattern);
    HRESULT hr = fits ? AttemptConnection(receive, mt) : VFW_E_NO_ACCEPTABLE_TYPES;
    // Each type the enumerator handed out is freed, whether or not it was tried.
    DeleteMediaType(mt);
    if (SUCCEEDED(hr)) return S_OK;
    if (fits && (!TypeRefused(hr) || TypeRefused(last))) last = hr;
  }
  return last;
}

STDMETHODIMP BasePin::Connect(IPin* receive, const AM_MEDIA_TYPE* mt) {
  if (!receive) return E_POINTER;
  AutoLock lock(lock_);
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  // Connections change only while the filter is stopped.
  if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;

  // A fully specified type gets a single attempt, and its error is returned unchanged.
  if (mt && IsFullySpecified(*mt)) return AttemptConnection(receive, mt);

  // Our own types first, then the peer's, each filtered by the partial type.
  HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int pass = 0; pass < 2; ++pass) {
    ComPtr<IEnumMediaTypes> types;
    HRESULT hr = pass == 0 ? EnumMediaTypes(types.Put()) : receive->EnumMediaTypes(types.Put());
    // A pass whose enumerator cannot be had is skipped.
    if (FAILED(hr)) continue;
    hr = TryTypes(receive, mt, types.Get());
    if (SUCCEEDED(hr)) return S_OK;
    // VFW_E_NO_ACCEPTABLE_TYPES, meaning nothing was tried or every type was filtered out, never
    // replaces a result. Otherwise the same preference as in TryTypes applies.
    if (hr != VFW_E_NO_ACCEPTABLE_TYPES && (!TypeRefused(hr) || TypeRefused(result))) result = hr;
  }
  return result;
}

// The receiving side of AttemptConnection: it runs the same checks and setup but does not call
// back into the connector.
STDMETHODIMP BasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  if (!connector || !mt) return E_POINTER;
  AutoLock lock(lock_);
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(connector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  if (CheckMediaType(mt) != S_OK) {
    BreakConnect();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  connected_ = ComPtr<IPin>(connector);
  hr = SetMediaType(mt);
  if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
  if (FAILED(hr)) {
    BreakConnect();
    DropConnection();
  }
  return hr;
}

STDMETHODIMP BasePin::Disconnect() {
  AutoLock lock(lock_);
  if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
  // S_FALSE means there was nothing to disconnect. If BreakConnect fails, the connection is kept.
  if (!connected_) return S_FALSE;
  HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  DropConnection();
  return S_OK;
}

STDMETHODIMP BasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  AutoLock lock(lock_);
  *pin = connected_.Get();
  if (!*pin) return VFW_E_NOT_CONNECTED;
  (*pin)->AddRef();
  return S_OK;
}

STDMETHODIMP BasePin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  AutoLock lock(lock_);
  if (!connected_) {
    // The caller gets a zeroed type rather than leftover contents.
    ZeroMemory(mt, sizeof(*mt));
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(mt, mt_.Get());
}

STDMETHODIMP BasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = filter_;
  // PIN_INFO carries a reference to the filter, which the caller releases.
  filter_->AddRef();
  info->dir = dir_;
  lstrcpynW(info->achName, name_.c_str(), MAX_PIN_NAME);
  return S_OK;
}

STDMETHODIMP BasePin::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = dir_;
  return S_OK;
}

STDMETHODIMP BasePin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  // The size includes the terminator: the name "In" needs 3 × 2 = 6 bytes. The caller frees the
  // result with CoTaskMemFree.
  size_t bytes = (name_.size() + 1) * sizeof(wchar_t);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*id) return E_OUTOFMEMORY;
  memcpy(*id, name_.c_str(), bytes);
  return S_OK;
}

STDMETHODIMP BasePin::QueryAccept(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  // Every refusal by CheckMediaType is reported as S_FALSE.
  return CheckMediaType(mt) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP BasePin::EnumMediaTypes(IEnumMediaTypes** e) { return CreateMediaTypeEnumerator(this, e); }

STDMETHODIMP BasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

STDMETHODIMP BasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  segStart_ = start;
  segStop_ = stop;
  segRate_ = rate;
  return S_OK;
}

STDMETHODIMP BasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }
STDMETHODIMP BasePin::SetSink(IQualityControl*) { return S_OK; }

// ---- OutputPin ----

OutputPin::OutputPin(const wchar_t* name, BaseFilter* filter, CritSec* lock)
    : BasePin(name, filter, lock, PINDIR_OUTPUT) {}

// The peer's IMemInputPin, or null when it has none, is stored under the connection mutex for
// CompleteConnect. A peer without that interface fails with E_NOINTERFACE.
HRESULT OutputPin::CheckConnect(IPin* peer) {
  HRESULT hr = BasePin::CheckConnect(peer);
  if (FAILED(hr)) return hr;
  ComPtr<IMemInputPin> input;
  hr = peer->QueryInterface(IID_IMemInputPin, input.PutVoid());
  std::lock_guard<std::mutex> lock(connectionLock_);
  input_ = input;
  return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

ComPtr<IMemAllocator> OutputPin::Allocator() const {
  std::lock_guard<std::mutex> lock(connectionLock_);
  return allocator_;
}

ComPtr<IMemInputPin> OutputPin::Input() const {
  std::lock_guard<std::mutex> lock(connectionLock_);
  return input_;
}

HRESULT OutputPin::DecideAllocator(IMemInputPin* input, IMemAllocator** out) {
  ALLOCATOR_PROPERTIES req = {};
  // The result is ignored. When the peer gives no requirements, req stays zeroed, and an alignment
  // of 0 becomes 1.
  input->GetAllocatorRequirements(&req);
  if (req.cbAlign == 0) req.cbAlign = 1;

  ComPtr<IMemAllocator> alloc;
  HRESULT hr = input->GetAllocator(alloc.Put());
  // The peer's allocator is tried first. If getting it, sizing it or notifying the peer fails, a
  // new system memory allocator is created and goes through the same sizing and notification.
  if (SUCCEEDED(hr)) {
    hr = DecideBufferSize(alloc.Get(), &req);
    if (SUCCEEDED(hr)) hr = input->NotifyAllocator(alloc.Get(), FALSE);
    if (SUCCEEDED(hr)) {
      *out = alloc.Detach();
      return S_OK;
    }
  }
  alloc.Reset();
  hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                        alloc.PutVoid());
  if (FAILED(hr)) return hr;
  hr = DecideBufferSize(alloc.Get(), &req);
  if (SUCCEEDED(hr)) hr = input->NotifyAllocator(alloc.Get(), FALSE);
  if (FAILED(hr)) return hr;
  *out = alloc.Detach();
  return S_OK;
}

HRESULT OutputPin::CompleteConnect(IPin*) {
  ComPtr<IMemInputPin> input = Input();
  if (!input) return E_UNEXPECTED;
  ComPtr<IMemAllocator> alloc;
  HRESULT hr = DecideAllocator(input.Get(), alloc.Put());
  if (FAILED(hr)) return hr;
  // The allocator is stored only after the whole negotiation has succeeded.
  std::lock_guard<std::mutex> lock(connectionLock_);
  allocator_ = alloc;
  return S_OK;
}

HRESULT OutputPin::BreakConnect() {
  ComPtr<IMemAllocator> alloc;
  ComPtr<IMemInputPin> input;
  {
    std::lock_guard<std::mutex> lock(connectionLock_);
    // The references are moved out under the mutex, so Decommit runs without holding it.
    alloc = std::move(allocator_);
    input = std::move(input_);
  }
  // Decommitting releases a streaming thread waiting in GetBuffer.
  if (alloc) alloc->Decommit();
  return S_OK;
}

HRESULT OutputPin::Active() {
  ComPtr<IMemAllocator> alloc = Allocator();
  // A connected pin without an allocator is an error, but an unconnected pin may be activated
  // freely.
  if (!alloc) return IsConnected() ? VFW_E_NO_ALLOCATOR : S_OK;
  return alloc->Commit();
}

HRESULT OutputPin::Inactive() {
  ComPtr<IMemAllocator> alloc = Allocator();
  if (!alloc) return S_OK;
  return alloc->Decommit();
}

HRESULT OutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                     REFERENCE_TIME* stop, DWORD flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  ComPtr<IMemAllocator> alloc = Allocator();
  if (!alloc) return VFW_E_NO_ALLOCATOR;
  // GetBuffer can wait for a free buffer; a Decommit from BreakConnect or Inactive ends that wait.
  return alloc->GetBuffer(sample, start, stop, flags);
}

HRESULT OutputPin::Deliver(IMediaSample* sample) {
  ComPtr<IMemInputPin> input = Input();
  if (!input) return VFW_E_NOT_CONNECTED;
  return input->Receive(sample);
}

HRESULT OutputPin::DeliverEndOfStream() {
  // Stream control is forwarded to the connected peer's IPin, and fails with VFW_E_NOT_CONNECTED
  // when there is no peer.
  IPin* p = connected_.Get();
  return p ? p->EndOfStream() : VFW_E_NOT_CONNECTED;
}
HRESULT OutputPin::DeliverBeginFlush() {
  IPin* p = connected_.Get();
  return p ? p->BeginFlush() : VFW_E_NOT_CONNECTED;
}
HRESULT OutputPin::DeliverEndFlush() {
  IPin* p = connected_.Get();
  return p ? p->EndFlush() : VFW_E_NOT_CONNECTED;
}
HRESULT OutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  IPin* p = connected_.Get();
  return p ? p->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

// ---- InputPin ----

InputPin::InputPin(const wchar_t* name, BaseFilter* filter, CritSec* lock)
    : BasePin(name, filter, lock, PINDIR_INPUT) {}

HRESULT STDMETHODCALLTYPE InputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
  return BasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT InputPin::CheckConnect(IPin* peer) { return BasePin::CheckConnect(peer); }

HRESULT InputPin::BreakConnect() {
  // The allocator is dropped, so the next connection's GetAllocator creates a fresh one.
  if (allocator_) allocator_->Decommit();
  allocator_.Reset();
  return S_OK;
}

HRESULT InputPin::Inactive() {
  // Stopping clears flushing, so the next run starts out accepting samples.
  flushing_ = false;
  if (allocator_) allocator_->Decommit();
  return S_OK;
}

STDMETHODIMP InputPin::BeginFlush() {
  flushing_ = true;
  return S_OK;
}

STDMETHODIMP InputPin::EndFlush() {
  flushing_ = false;
  return S_OK;
}

STDMETHODIMP InputPin::GetAllocator(IMemAllocator** alloc) {
  if (!alloc) return E_POINTER;
  AutoLock lock(lock_);
  // The system memory allocator is created on first request and reused after that, until
  // NotifyAllocator replaces it or BreakConnect drops it.
  if (!allocator_) {
    HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IMemAllocator, allocator_.PutVoid());
    if (FAILED(hr)) return hr;
  }
  *alloc = allocator_.Get();
  (*alloc)->AddRef();
  return S_OK;
}

STDMETHODIMP InputPin::NotifyAllocator(IMemAllocator* alloc, BOOL readOnly) {
  if (!alloc) return E_POINTER;
  AutoLock lock(lock_);
  allocator_ = ComPtr<IMemAllocator>(alloc);
  readOnly_ = readOnly != FALSE;
  return S_OK;
}

STDMETHODIMP InputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

STDMETHODIMP InputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  // A stopped filter refuses samples with VFW_E_WRONG_STATE, and a flushing pin drops them with
  // S_FALSE.
  if (filter_->IsStopped()) return VFW_E_WRONG_STATE;
  if (flushing_) return S_FALSE;
  return S_OK;
}

STDMETHODIMP InputPin::ReceiveMultiple(IMediaSample** samples, long n, long* done) {
  if (!samples || !done) return E_POINTER;
  HRESULT hr = S_OK;
  *done = 0;
  for (long i = 0; i < n; ++i) {
    hr = Receive(samples[i]);
    // Stops at the first result other than S_OK, S_FALSE included. With n = 3 and flushing set
    // before the second sample, done is 1 and the result is S_FALSE.
    if (hr != S_OK) break;
    ++*done;
  }
  return hr;
}

}  // namespace qel::dshow

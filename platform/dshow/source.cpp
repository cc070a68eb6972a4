/*
 * Runs push sources: SourceFilter owns its SourceStream pins, and each pin starts a streaming
 * thread in Active and joins it in Inactive. The thread gets a buffer, has FillBuffer fill it and
 * delivers it. It repeats until a stop is signalled, the allocator fails, delivery is refused or
 * FillBuffer ends the stream. The manual-reset stop_ event links the two sides: the control thread
 * sets it, and the streaming thread checks it through StopRequested and WaitOrStop.
 */
#include "source.h"

namespace qel::dshow {

// ---- SourceFilter ----

SourceFilter::SourceFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid)
    : BaseFilter(name, outer, &stateLock_, clsid) {}

SourceFilter::~SourceFilter() {
  // The pins' threads must be gone before the pins are.
  for (auto& p : pins_) p->Inactive();
  pins_.clear();
}

int SourceFilter::GetPinCount() {
  AutoLock lock(&stateLock_);
  return static_cast<int>(pins_.size());
}

BasePin* SourceFilter::GetPin(int n) {
  AutoLock lock(&stateLock_);
  // An index out of range returns null.
  if (n < 0 || n >= static_cast<int>(pins_.size())) return nullptr;
  return pins_[static_cast<size_t>(n)].get();
}

void SourceFilter::AddPin(SourceStream* pin) {
  AutoLock lock(&stateLock_);
  pins_.emplace_back(pin);
}

// ---- SourceStream ----

SourceStream::SourceStream(const wchar_t* name, HRESULT* hr, SourceFilter* filter)
    : OutputPin(name, filter, filter->StateLock()), source_(filter) {
  // Manual-reset and initially clear. If creation fails, the pin is still added and the error goes
  // to *hr.
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stop_ && hr) *hr = HRESULT_FROM_WIN32(GetLastError());
  filter->AddPin(this);
}

SourceStream::~SourceStream() {
  // Stops and joins a thread that Inactive never ended before the handle is closed.
  if (stop_) SetEvent(stop_);
  if (thread_.joinable()) thread_.join();
  if (stop_) CloseHandle(stop_);
}

HRESULT SourceStream::Active() {
  // An unconnected pin starts no thread, and a joinable thread means the pin is already active, so
  // a second Active does nothing.
  if (!IsConnected()) return S_OK;
  if (thread_.joinable()) return S_OK;
  HRESULT hr = OutputPin::Active();
  if (FAILED(hr)) return hr;
  // Clears the stop left by the previous Inactive, which would otherwise end the new thread at
  // once.
  ResetEvent(stop_);
  thread_ = std::thread([this] { ThreadMain(); });
  return S_OK;
}

HRESULT SourceStream::Inactive() {
  if (stop_) SetEvent(stop_);
  // Decommitting releases a thread that waits for a free buffer.
  HRESULT hr = OutputPin::Inactive();
  if (thread_.joinable()) thread_.join();
  return hr;
}

bool SourceStream::StopRequested() const { return WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0; }

SourceStream::WaitResult SourceStream::WaitOrStop(HANDLE h, DWORD ms) {
  HANDLE hs[2] = {stop_, h};
  // With a null h only stop_ is waited on. stop_ comes first, so Stopping wins when both are
  // signalled. Any other result, including a failed wait, counts as TimedOut.
  DWORD n = h ? 2 : 1;
  DWORD r = WaitForMultipleObjects(n, hs, FALSE, ms);
  if (r == WAIT_OBJECT_0) return WaitResult::Stopping;
  if (r == WAIT_OBJECT_0 + 1) return WaitResult::Signalled;
  return WaitResult::TimedOut;
}

void SourceStream::ThreadMain() {
  HRESULT co = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HRESULT hr = OnThreadCreate();
  if (SUCCEEDED(hr)) hr = OnThreadStartPlay();
  while (SUCCEEDED(hr) && !StopRequested()) {
    ComPtr<IMediaSample> sample;
    hr = GetDeliveryBuffer(sample.Put(), nullptr, nullptr, 0);
    if (FAILED(hr)) {
      // Decommitted: the filter is stopping; anything else ends the stream the same way.
      hr = S_OK;
      break;
    }
    // Zeroed so that a FillBuffer that writes nothing leaves length 0 and the sample is dropped
    // below.
    sample->SetActualDataLength(0);
    hr = FillBuffer(sample.Get());
    if (hr == S_OK) {
      // continue releases the sample back to the allocator as sample goes out of scope.
      if (sample->GetActualDataLength() <= 0) continue;
      HRESULT d = Deliver(sample.Get());
      // The downstream filter refused or is stopping: stop pushing.
      if (d != S_OK) {
        OnDeliverRefused(d);
        break;
      }
      continue;
    }
    if (hr == S_SKIP_DELIVERY) {
      hr = S_OK;
      continue;
    }
    // S_FALSE and failures end here: end-of-stream always goes downstream, and EC_ERRORABORT goes
    // to the graph only for a failure.
    sample.Reset();
    DeliverEndOfStream();
    if (FAILED(hr)) source_->NotifyEvent(EC_ERRORABORT, hr, 0);
    break;
  }
  // Runs even when OnThreadCreate or OnThreadStartPlay failed.
  OnThreadDestroy();
  if (SUCCEEDED(co)) CoUninitialize();
}

}  // namespace qel::dshow

/*
 * Implements the simulated camera's capture or still output pin on top of SourceStream.
 * Negotiation offers every model format until SetFormat fixes one, after which only that type is
 * offered. SetMediaType records the connection's format index and frame interval, and streaming
 * and buffer sizing use them. On the streaming thread, FillBuffer sends a still pin to a semaphore
 * wait released by Trigger. A capture pin paces frames against stream time, counts frames it had
 * no time for as drops, applies stream control and renders frames with faults taken from the
 * shared device state. The manual-reset idle_ event tells WaitNoFrameInFlight when a frame handed
 * to the base class has left the pin.
 */
#include "sim_camera_pin.h"

#include "sim_camera_filter.h"
#include "sim_camera_page.h"
#include "pin_category.h"

#include <uuids.h>

#include <algorithm>
#include <cstring>

namespace qel::sim {

using qel::dshow::AutoLock;
using qel::dshow::MediaType;

namespace {
constexpr int kMjpegQuality = 80;
}  // namespace

SimCameraPin::SimCameraPin(HRESULT* hr, SimCameraFilter* filter, SimPinKind kind,
                           std::vector<SimFormat> formats)
    : SourceStream(kind == SimPinKind::Capture ? L"Capture" : L"Still", hr, filter),
      camera_(filter),
      kind_(kind),
      formats_(std::move(formats)) {
  // The semaphore starts empty with a maximum of 1024, so once 1024 stills are pending
  // ReleaseSemaphore fails and Trigger returns false.
  stills_ = CreateSemaphoreW(nullptr, 0, 1024, nullptr);
  // Manual-reset and created signalled: at construction no frame is on its way out.
  idle_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  // With no formats, interval_ keeps its default of 333333 (100 ns units).
  if (!formats_.empty()) interval_ = formats_[0].minInterval;
}

SimCameraPin::~SimCameraPin() {
  if (stills_) CloseHandle(stills_);
  if (idle_) CloseHandle(idle_);
}

HRESULT STDMETHODCALLTYPE SimCameraPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IAMStreamConfig)
    return qel::dshow::GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
  if (riid == IID_IKsPropertySet)
    return qel::dshow::GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  // IAMDroppedFrames and ISpecifyPropertyPages are answered only on the capture pin;
  // IAMStreamControl is rechecked against the device's noStreamControl flag on every query.
  if (riid == IID_IAMDroppedFrames && kind_ == SimPinKind::Capture)
    return qel::dshow::GetInterface(static_cast<IAMDroppedFrames*>(this), ppv);
  if (riid == IID_IAMStreamControl && HasStreamControl())
    return qel::dshow::GetInterface(static_cast<IAMStreamControl*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages && kind_ == SimPinKind::Capture)
    return qel::dshow::GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return SourceStream::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP SimCameraPin::GetPages(CAUUID* pages) { return SimCameraPages(pages); }

// ---- negotiation ----

HRESULT SimCameraPin::GetMediaType(int position, MediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  AutoLock lock(lock_);
  // Once SetFormat has fixed a format, position 0 is its stored type and there is nothing after
  // it.
  if (setIndex_ >= 0) {
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = *setType_;
    return S_OK;
  }
  if (static_cast<size_t>(position) >= formats_.size()) return VFW_S_NO_MORE_ITEMS;
  return BuildFormatType(formats_[static_cast<size_t>(position)], 0, mt);
}

HRESULT SimCameraPin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  AutoLock lock(lock_);
  int i = FindFormat(formats_, *mt);
  if (i < 0) return VFW_E_TYPE_NOT_ACCEPTED;
  // After SetFormat, a type that matches some other listed format is refused as well.
  if (setIndex_ >= 0 && i != setIndex_) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT SimCameraPin::SetMediaType(const AM_MEDIA_TYPE* mt) {
  int i = FindFormat(formats_, *mt);
  if (i < 0) return VFW_E_TYPE_NOT_ACCEPTED;
  HRESULT hr = SourceStream::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  // current_ selects the format that DecideBufferSize, OnThreadCreate and Render use.
  current_ = i;
  const REFERENCE_TIME t = qel::dshow::VideoInfo(*mt)->AvgTimePerFrame;
  // A type with no frame interval runs at the format's minimum interval.
  interval_ = t ? t : formats_[static_cast<size_t>(i)].minInterval;
  return S_OK;
}

HRESULT SimCameraPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) {
  ALLOCATOR_PROPERTIES want = *req, got = {};
  // A Smart Tee downstream keeps buffers of ours while it copies: never fewer than three.
  want.cBuffers = std::max<long>(want.cBuffers, 3);
  // The buffer size comes from the connection's format, replacing whatever size the downstream pin
  // asked for.
  want.cbBuffer = static_cast<long>(SampleBytes(formats_[static_cast<size_t>(current_)]));
  want.cbAlign = std::max<long>(want.cbAlign, 1);
  HRESULT hr = alloc->SetProperties(&want, &got);
  if (FAILED(hr)) return hr;
  // The allocator may grant less than asked; buffers that are smaller, or fewer than three, fail
  // the connection.
  if (got.cbBuffer < want.cbBuffer || got.cBuffers < 3) return E_FAIL;
  return S_OK;
}

HRESULT SimCameraPin::Run(REFERENCE_TIME) {
  // Makes the next capture fill restart its pacing from the current stream time.
  restart_ = true;
  return S_OK;
}

// ---- IAMStreamConfig ----

STDMETHODIMP SimCameraPin::SetFormat(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  AutoLock lock(lock_);
  // The format can change only while the filter is stopped.
  if (!Filter()->IsStopped()) return VFW_E_NOT_STOPPED;
  {
    SimStateLock state(camera_->Device());
    // refuseFormats affects only the capture pin; the device lock has its own scope so it is
    // released before the format work below.
    if (kind_ == SimPinKind::Capture && camera_->Device()->State()->refuseFormats) return E_FAIL;
  }
  int i = FindFormat(formats_, *mt);
  if (i < 0) return VFW_E_INVALIDMEDIATYPE;
  MediaType normal;
  // The caller's type is replaced by the pin's own built type for that format, keeping only the
  // caller's frame interval.
  HRESULT hr = BuildFormatType(formats_[static_cast<size_t>(i)],
                               qel::dshow::VideoInfo(*mt)->AvgTimePerFrame, &normal);
  if (FAILED(hr)) return hr;
  if (IsConnected()) {
    // A connected peer must accept the new type before it is stored; Reconnect then renegotiates,
    // and GetMediaType and CheckMediaType now allow only this format.
    if (ConnectedPin()->QueryAccept(normal.Get()) != S_OK) return VFW_E_INVALIDMEDIATYPE;
  }
  setIndex_ = i;
  setType_ = *normal;
  if (IsConnected() && Filter()->Graph()) return Filter()->Graph()->Reconnect(this);
  return S_OK;
}

STDMETHODIMP SimCameraPin::GetFormat(AM_MEDIA_TYPE** mt) {
  if (!mt) return E_POINTER;
  AutoLock lock(lock_);
  MediaType t;
  // In order of preference: the connection's type, then SetFormat's type, then the first format;
  // with no formats, an empty type is returned.
  if (IsConnected())
    t = *CurrentMediaType();
  else if (setIndex_ >= 0)
    t = *setType_;
  else if (!formats_.empty())
    BuildFormatType(formats_[0], 0, &t);
  *mt = qel::dshow::CreateMediaType(t.Get());
  return *mt ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP SimCameraPin::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  *count = static_cast<int>(formats_.size());
  *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

STDMETHODIMP SimCameraPin::GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) {
  if (!mt || !caps) return E_POINTER;
  *mt = nullptr;
  // An index past the list returns S_FALSE with *mt set to null.
  if (index < 0 || static_cast<size_t>(index) >= formats_.size()) return S_FALSE;
  const SimFormat& f = formats_[static_cast<size_t>(index)];
  MediaType t;
  HRESULT hr = BuildFormatType(f, 0, &t);
  if (FAILED(hr)) return hr;
  *mt = qel::dshow::CreateMediaType(t.Get());
  if (!*mt) return E_OUTOFMEMORY;
  // caps is taken to hold one VIDEO_STREAM_CONFIG_CAPS, the size GetNumberOfCapabilities reports.
  FillStreamCaps(f, reinterpret_cast<VIDEO_STREAM_CONFIG_CAPS*>(caps));
  return S_OK;
}

// ---- IKsPropertySet ----

STDMETHODIMP SimCameraPin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return E_NOTIMPL; }

STDMETHODIMP SimCameraPin::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD dataLength,
                               DWORD* returned) {
  // The pin reports the capture or still category according to its kind.
  return qel::dshow::PinCategoryGet(
      kind_ == SimPinKind::Capture ? PIN_CATEGORY_CAPTURE : PIN_CATEGORY_STILL, set, id, data,
      dataLength, returned);
}

STDMETHODIMP SimCameraPin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  return qel::dshow::PinCategoryQuerySupported(set, id, support);
}

// ---- IAMDroppedFrames ----

STDMETHODIMP SimCameraPin::GetNumDropped(long* n) {
  if (!n) return E_POINTER;
  *n = dropped_;
  return S_OK;
}
STDMETHODIMP SimCameraPin::GetNumNotDropped(long* n) {
  if (!n) return E_POINTER;
  *n = delivered_;
  return S_OK;
}
STDMETHODIMP SimCameraPin::GetDroppedInfo(long size, long* frames, long* copied) {
  if (!frames || !copied) return E_POINTER;
  if (size <= 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(dropsLock_);
  long n = 0;
  // Copies the latest drops, up to size of them, oldest first: with 64 kept and size 10, entries
  // 54 to 63 are copied.
  for (size_t i = drops_.size() > static_cast<size_t>(size) ? drops_.size() - size : 0;
       i < drops_.size(); ++i)
    frames[n++] = drops_[i];
  *copied = n;
  return S_OK;
}
STDMETHODIMP SimCameraPin::GetAverageFrameSize(long* size) {
  if (!size) return E_POINTER;
  long n = delivered_;
  *size = n ? static_cast<long>(bytes_ / n) : 0;
  return S_OK;
}

// ---- IAMStreamControl ----

bool SimCameraPin::HasStreamControl() const {
  if (kind_ != SimPinKind::Capture) return false;
  SimCameraDevice* d = camera_->Device();
  SimStateLock lock(d);
  return d->State()->noStreamControl == 0;
}

void SimCameraPin::Notify(const SimStreamControl::Decision& d) {
  IPin* self = static_cast<IPin*>(this);
  // A zero cookie raises no event; each nonzero one raises its event with the pin as the first
  // parameter.
  if (d.stoppedCookie)
    Filter()->NotifyEvent(EC_STREAM_CONTROL_STOPPED, reinterpret_cast<LONG_PTR>(self),
                          static_cast<LONG_PTR>(d.stoppedCookie));
  if (d.startedCookie)
    Filter()->NotifyEvent(EC_STREAM_CONTROL_STARTED, reinterpret_cast<LONG_PTR>(self),
                          static_cast<LONG_PTR>(d.startedCookie));
}

STDMETHODIMP SimCameraPin::StartAt(const REFERENCE_TIME* start, DWORD cookie) {
  Notify(streamControl_.StartAt(start, cookie));
  return S_OK;
}

STDMETHODIMP SimCameraPin::StopAt(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie) {
  Notify(streamControl_.StopAt(stop, sendExtra, cookie));
  return S_OK;
}

STDMETHODIMP SimCameraPin::GetInfo(AM_STREAM_INFO* info) { return streamControl_.GetInfo(info); }

// ---- streaming ----

bool SimCameraPin::Trigger() {
  // Only a still pin whose filter is running and whose streaming thread exists takes a trigger.
  if (kind_ != SimPinKind::Still || !Filter()->IsRunning() || !ThreadRunning()) return false;
  return ReleaseSemaphore(stills_, 1, nullptr) != FALSE;
}

HRESULT SimCameraPin::OnThreadCreate() {
  deviceLost_ = false;
  restart_ = true;
  delivered_ = 0;
  dropped_ = 0;
  discarded_ = 0;
  bytes_ = 0;
  {
    std::lock_guard<std::mutex> lock(dropsLock_);
    drops_.clear();
  }
  // Triggers of an earlier run do not carry over.
  while (WaitForSingleObject(stills_, 0) == WAIT_OBJECT_0) {
  }
  const SimFormat& f = formats_[static_cast<size_t>(current_)];
  // The frame cache is prepared once per run for the connection's format.
  frames_.Prepare(f.pixel, f.width, f.height, kMjpegQuality);
  return S_OK;
}

HRESULT SimCameraPin::OnThreadDestroy() {
  // When the thread ends no frame can be in flight, so any waiter is released.
  SetEvent(idle_);
  return S_OK;
}

REFERENCE_TIME SimCameraPin::StreamNow() {
  REFERENCE_TIME t;
  // Without stream time, the pin uses performance-counter ticks since qpcStart_, converted to 100
  // ns units: at a frequency of 10,000,000, 5,000,000 ticks give 5,000,000.
  if (SUCCEEDED(Filter()->StreamTime(&t))) return t;
  // Without a graph clock the pin keeps time from its own run start.
  LARGE_INTEGER now, freq;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&freq);
  return static_cast<REFERENCE_TIME>((now.QuadPart - qpcStart_.QuadPart) * 10000000.0 /
                                     freq.QuadPart);
}

HRESULT SimCameraPin::Render(IMediaSample* sample, uint32_t counter, bool still) {
  const SimFormat& f = formats_[static_cast<size_t>(current_)];
  BYTE* dst = nullptr;
  if (FAILED(sample->GetPointer(&dst)) || !dst) return E_POINTER;
  const size_t capacity = static_cast<size_t>(sample->GetSize());
  MjpegFault fault = MjpegFault::None;
  if (f.pixel == SimPixelFormat::Mjpg) {
    SimCameraDevice* d = camera_->Device();
    SimStateLock lock(d);
    SimCameraState* s = d->State();
    // Faults apply to MJPEG formats only. A still takes the still fault while spoiled stills are
    // left; otherwise the frame takes the MJPEG fault. A count of kAllRequests is never
    // decremented.
    if (still && s->stillFault && s->stillFaultFrames) {
      fault = static_cast<MjpegFault>(s->stillFault);
      if (s->stillFaultFrames != kAllRequests) --s->stillFaultFrames;
    } else if (s->mjpegFault && s->mjpegFaultFrames) {
      fault = static_cast<MjpegFault>(s->mjpegFault);
      if (s->mjpegFaultFrames != kAllRequests) --s->mjpegFaultFrames;
    }
  }
  // An MJPEG frame never overruns the buffer; one that would is cut, like a truncated transfer.
  const size_t length =
      frames_.Render(f.pixel, f.width, f.height, counter, fault, kMjpegQuality, dst, capacity);
  // A zero length fails the fill with E_FAIL.
  if (length == 0) return E_FAIL;
  sample->SetActualDataLength(static_cast<long>(length));
  bytes_ += static_cast<long long>(length);
  return S_OK;
}

HRESULT SimCameraPin::FillCapture(IMediaSample* sample) {
  // exchange makes only the first fill after Run or thread start reset the origin; a negative
  // stream time starts the schedule at 0.
  if (restart_.exchange(false)) {
    QueryPerformanceCounter(&qpcStart_);
    REFERENCE_TIME now = StreamNow();
    nextDue_ = now > 0 ? now : 0;
  }
  REFERENCE_TIME now = StreamNow();
  if (now < nextDue_) {
    // Rounds the wait up to whole milliseconds: 15001 units gives (15001 + 9999) / 10000 = 2 ms.
    DWORD ms = static_cast<DWORD>((nextDue_ - now + 9999) / 10000);
    if (WaitOrStop(nullptr, ms) == WaitResult::Stopping) return qel::dshow::S_SKIP_DELIVERY;
    now = StreamNow();
    // If the wait ended early, nothing is sent this time, and the next call waits again.
    if (now < nextDue_) return qel::dshow::S_SKIP_DELIVERY;
  }
  // Paused while waiting for the frame's time: the frame is never taken. The frame counts as on
  // its way out from before this check until the next call, after the base has delivered it.
  ResetEvent(idle_);
  if (!Filter()->IsRunning()) {
    SetEvent(idle_);
    return qel::dshow::S_SKIP_DELIVERY;
  }
  // Frames the camera had no time for are dropped, as a real sensor drops them.
  if (now - nextDue_ >= interval_) {
    long missed = static_cast<long>((now - nextDue_) / interval_);
    {
      std::lock_guard<std::mutex> lock(dropsLock_);
      for (long i = 0; i < missed; ++i) {
        drops_.push_back(delivered_ + dropped_ + discarded_ + i);
        if (drops_.size() > kDropsKept) drops_.pop_front();
      }
    }
    dropped_ += missed;
    nextDue_ += static_cast<REFERENCE_TIME>(missed) * interval_;
  }
  uint32_t counter;
  {
    SimCameraDevice* d = camera_->Device();
    SimStateLock lock(d);
    // The shared counter moves for every frame the sensor takes, including frames that stream
    // control holds back.
    counter = ++d->State()->frameCounter;
  }
  // The sensor took the frame either way; a held-back stream just does not pass it on.
  const SimStreamControl::Decision control =
      streamControl_.ForSample(Filter()->StartTime() + nextDue_);
  Notify(control);
  if (!control.deliver) {
    nextDue_ += interval_;
    ++discarded_;
    return qel::dshow::S_SKIP_DELIVERY;
  }
  HRESULT hr = Render(sample, counter, false);
  if (FAILED(hr)) return hr;
  // Samples carry their scheduled slot, not the time they were made, and their media time numbers
  // every frame taken, including drops and held-back frames.
  REFERENCE_TIME start = nextDue_, stop = nextDue_ + interval_;
  sample->SetTime(&start, &stop);
  LONGLONG mstart = delivered_ + dropped_ + discarded_, mstop = mstart + 1;
  sample->SetMediaTime(&mstart, &mstop);
  sample->SetSyncPoint(TRUE);
  // Only the first frame delivered in a run is marked as a discontinuity.
  sample->SetDiscontinuity(delivered_ == 0 ? TRUE : FALSE);
  nextDue_ += interval_;
  ++delivered_;
  SimCameraDevice* d = camera_->Device();
  // This lock lasts to the end of the function while the shared statistics are updated.
  SimStateLock lock(d);
  ++d->State()->framesDelivered;
  d->State()->framesDropped = static_cast<uint32_t>(dropped_);
  return S_OK;
}

HRESULT SimCameraPin::FillStill(IMediaSample* sample) {
  // A driver's still pin costs nothing until a still is asked for, so the pin sleeps until a
  // trigger or the stop instead of polling.
  if (WaitOrStop(stills_, INFINITE) != WaitResult::Signalled) return qel::dshow::S_SKIP_DELIVERY;
  // A trigger taken just before a pause is kept for the next run, as before.
  while (!Filter()->IsRunning()) {
    if (WaitOrStop(nullptr, 10) == WaitResult::Stopping) return qel::dshow::S_SKIP_DELIVERY;
  }
  uint32_t counter;
  {
    SimCameraDevice* d = camera_->Device();
    SimStateLock lock(d);
    // An unplugged camera's still pin falls silent for good, as its capture pin does.
    if (deviceLost_ || camera_->DeviceGone()) {
      deviceLost_ = true;
      return qel::dshow::S_SKIP_DELIVERY;
    }
    SimCameraState* s = d->State();
    // Lost stills are counted only while no spoiled still is left to deliver.
    if (s->stillsLost && !(s->stillFault && s->stillFaultFrames)) {
      // The trigger was taken; the still never comes.
      if (s->stillsLost != kAllRequests) --s->stillsLost;
      return qel::dshow::S_SKIP_DELIVERY;
    }
    counter = ++s->stillCounter;
  }
  HRESULT hr = Render(sample, counter, true);
  if (FAILED(hr)) return hr;
  // A still is stamped with the current stream time and a duration of one unit.
  REFERENCE_TIME start = StreamNow(), stop = start + 1;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  ++delivered_;
  return S_OK;
}

// The wait is bounded at 1000 ms.
void SimCameraPin::WaitNoFrameInFlight() { WaitForSingleObject(idle_, 1000); }

HRESULT SimCameraPin::FillBuffer(IMediaSample* sample) {
  // The still pin neither sets nor resets idle_.
  if (kind_ == SimPinKind::Still) return FillStill(sample);
  // The frame of the last call has been delivered (or dropped) by now.
  SetEvent(idle_);
  // A capture device produces nothing while paused.
  if (!Filter()->IsRunning()) {
    // While paused, each call sleeps 10 ms so the thread does not spin.
    WaitOrStop(nullptr, 10);
    return qel::dshow::S_SKIP_DELIVERY;
  }
  if (deviceLost_) {
    // A lost device keeps the thread idling 50 ms per call.
    WaitOrStop(nullptr, 50);
    return qel::dshow::S_SKIP_DELIVERY;
  }
  bool gone;
  {
    SimStateLock lock(camera_->Device());
    // DeviceGone is read under the device lock.
    gone = camera_->DeviceGone();
  }
  if (gone) {
    // Unplugged while streaming, or since the filter was bound: the graph hears of it once and
    // the stream falls silent for good.
    deviceLost_ = true;
    // deviceLost_ is set before the event is raised, and later calls return at the check above, so
    // EC_DEVICE_LOST is raised only once per run.
    Filter()->NotifyEvent(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(camera_->GetOwner()), 0);
    return qel::dshow::S_SKIP_DELIVERY;
  }
  return FillCapture(sample);
}

}  // namespace qel::sim

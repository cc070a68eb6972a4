/*
 * Implements the virtual camera's capture output pin. The private graph hands each physical frame
 * over through FrameHandOver. FillBuffer takes the frame, drops MJPEG frames whose header check
 * fails, copies the rest into the downstream sample, restamps them against the run's start on the
 * device's reference clock and signals them consumed. current_ holds the offered media type:
 * SetFormat, SelectFormat and SetMediaType change it, and only SetMediaType also sets the physical
 * camera's format. CompleteConnect builds the private capture graph, and BreakConnect removes it
 * only when this pin built it.
 */
#include "tandro_stream.h"

#include <algorithm>

#include "build_identity.h"
#include "format_list.h"
#include "frame_copy.h"
#include "frame_timing.h"
#include "hand_over.h"
#include "module_state.h"
#include "tandro_filter.h"
#include "tandro_still_pin.h"
#include "trace_log.h"
#include "video_device.h"

namespace tandro {

using qel::dshow::AutoLock;
using qel::dshow::ComPtr;
using qel::dshow::MediaType;

namespace {
// Wine's capture graph builder may put a Smart Tee behind the pin, which takes its output buffers
// from this pin's allocator: fewer than three would stall it.
constexpr long kCaptureBuffers = 3;
}  // namespace

// Starts at the first record whose sizes are both nonzero: with records 0 and 1 empty, index 2 is
// used and its interval becomes the capture interval. With no such record, currentFormatIndex_
// ends at the record count and no interval is set.
CTandroStream::CTandroStream(HRESULT* hr, CTandro* parent)
    : SourceStream(L"Capture", hr, parent), parent_(parent), device_(g_pVD) {
  AutoLock lock(&pinLock_);
  {
    std::lock_guard<std::recursive_mutex> m(ModuleMutex());
    // Registered under the module mutex so that a new filter on a reattach host can break this
    // pin's connection.
    g_pCTandroStream = this;
  }
  JpegDecoderInitYuy2(&decoder_);
  int index = 0, count = device_ ? static_cast<int>(device_->captureFormats.size()) : 0;
  while (index < count && (device_->captureFormats[static_cast<size_t>(index)].width == 0 ||
                           device_->captureFormats[static_cast<size_t>(index)].height == 0))
    ++index;
  if (index < count) {
    GetMediaType(index, &current_);
    device_->captureInterval = device_->captureFormats[static_cast<size_t>(index)].interval;
  }
  currentFormatIndex_ = index;
}

CTandroStream::~CTandroStream() {
  AutoLock lock(&pinLock_);
  std::lock_guard<std::recursive_mutex> m(ModuleMutex());
  if (g_pCTandroStream == this) g_pCTandroStream = nullptr;
}

HRESULT STDMETHODCALLTYPE CTandroStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  using qel::dshow::GetInterface;
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  if (riid == IID_IPinSettings) return GetInterface(static_cast<IPinSettings*>(this), ppv);
  if (riid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
  if (riid == IID_IAMDroppedFrames) return GetInterface(static_cast<IAMDroppedFrames*>(this), ppv);
  if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  return SourceStream::NonDelegatingQueryInterface(riid, ppv);
}

// ---- streaming ----

HRESULT CTandroStream::FillBuffer(IMediaSample* out) {
  AutoLock lock(&pinLock_);
  HandOver& handOver = FrameHandOver();
  auto stopping = [this] { return StopRequested(); };
  if (!handOver.IsOpen()) {
    // Paused or stopping: nothing is handed over, so nothing is delivered.
    handOver.WaitOpened(stopping);
    return qel::dshow::S_SKIP_DELIVERY;
  }
  // Every path past this wait calls SignalConsumed, which lets the private graph's renderer go on.
  // A wait that ends on stop takes nothing and delivers nothing.
  if (handOver.WaitReady(stopping) != HandOver::Wait::Ready) return qel::dshow::S_SKIP_DELIVERY;
  ComPtr<IMediaSample> held = handOver.Take();
  if (!held) {
    handOver.SignalConsumed();
    return qel::dshow::S_SKIP_DELIVERY;
  }
  BYTE* dst = nullptr;
  BYTE* src = nullptr;
  if (FAILED(out->GetPointer(&dst)) || !dst || FAILED(held->GetPointer(&src)) || !src) {
    held.Reset();
    handOver.SignalConsumed();
    return qel::dshow::S_SKIP_DELIVERY;
  }
  long heldSize = held->GetSize();
  // The data length is bounded by the held buffer's size and by 0: a length of 700,000 in a
  // 614,400-byte buffer reads as 614,400.
  long actual = std::min(held->GetActualDataLength(), heldSize);
  if (actual < 0) actual = 0;

  if (device_->captureSubtype == MEDIASUBTYPE_MJPG) {
    // w and h start at the current size and are passed by pointer to the header check; any nonzero
    // result counts as a bad frame.
    int32_t w = currentWidth_, h = currentHeight_;
    if (JpegCheckHeader(src, static_cast<size_t>(actual), &decoder_, &w, &h) != 0) {
      // A bad frame is never republished; the renderer goes on at once.
      held.Reset();
      handOver.SignalConsumed();
      return qel::dshow::S_SKIP_DELIVERY;
    }
  }

  // A smaller downstream buffer gets the frame cut to its size, and the data length set below is
  // the amount that was copied.
  long copy = std::min(actual, out->GetSize());
  FastFrameCopy(dst, src, static_cast<size_t>(copy));

  REFERENCE_TIME heldStart = 0, heldStop = 0;
  int64_t duration = SUCCEEDED(held->GetTime(&heldStart, &heldStop)) ? heldStop - heldStart : 0;
  REFERENCE_TIME now = 0;
  if (device_->ReferenceClock) device_->ReferenceClock->GetTime(&now);
  int64_t start;
  // The first frame after StartRun measures from the run's clock time: with runClockTime_ at
  // 5,000,000 and now at 5,300,000, start is 300,000 and the trace shows 30 ms. exchange clears
  // the flag, so only one frame takes this path.
  if (firstPending_.exchange(false)) {
    start = now - runClockTime_;
    firstClockTime_ = now;
    firstStartTime_ = start;
    TraceLog(L"3M:1st RunToFirstFrame = %d ms", static_cast<int>(start / 10000));
  } else {
    // Later frames keep the first frame's offset. Because firstStartTime_ equals firstClockTime_
    // minus runClockTime_, a frame read at 5,700,000 starts at 700,000.
    start = now + (firstStartTime_ - firstClockTime_);
  }
  // StampFrame turns that start, the duration, the capture interval and the count delivered so far
  // into the sample times, the media times and the dropped count.
  FrameStamp stamp = StampFrame(start, duration, device_->captureInterval, framesDelivered_);
  REFERENCE_TIME s = stamp.start, e = stamp.stop;
  out->SetTime(&s, &e);
  LONGLONG ms = stamp.mediaStart, me = stamp.mediaStop;
  out->SetMediaTime(&ms, &me);
  framesDropped_ = stamp.dropped;
  ++framesDelivered_;
  out->SetActualDataLength(copy);
  out->SetSyncPoint(held->IsSyncPoint() == S_OK);
  out->SetPreroll(held->IsPreroll() == S_OK);
  out->SetDiscontinuity(held->IsDiscontinuity() == S_OK);

  held.Reset();
  handOver.SignalConsumed();
  // Set for every frame that reached this point, even one with nothing copied; Run clears it.
  g_firstFrameDelivered = 1;
  return copy > 0 ? S_OK : qel::dshow::S_SKIP_DELIVERY;
}

// Called from the filter's Run. FillBuffer reads and clears firstPending_ in a single exchange.
void CTandroStream::StartRun(int64_t runClockTime) {
  runClockTime_ = runClockTime;
  firstPending_ = true;
}

// Each streaming thread starts with zeroed timing and counters and opens both hand-overs.
// OnThreadDestroy closes only the still hand-over, because the filter's Pause and Stop close the
// frame hand-over.
HRESULT CTandroStream::OnThreadCreate() {
  AutoLock lock(&pinLock_);
  firstClockTime_ = firstStartTime_ = 0;
  framesDelivered_ = framesDropped_ = 0;
  FrameHandOver().Open();
  StillHandOver().Open();
  return S_OK;
}

HRESULT CTandroStream::OnThreadDestroy() {
  AutoLock lock(&pinLock_);
  firstClockTime_ = firstStartTime_ = 0;
  framesDelivered_ = framesDropped_ = 0;
  StillHandOver().Close();
  return S_OK;
}

// ---- media types ----

HRESULT CTandroStream::GetMediaType(int position, MediaType* mt) {
  AutoLock lock(lock_);
  if (!mt) return E_POINTER;
  if (!device_ || !device_->HasSource()) return S_FALSE;
  if (position < 0) return E_INVALIDARG;
  const auto& list = device_->captureFormats;
  if (position >= static_cast<int>(list.size())) return VFW_S_NO_MORE_ITEMS;
  // Each position below kPlaceholderRecords reports current_ rather than its own record, and only
  // once current_ is valid.
  if (position < kPlaceholderRecords) {
    if (!current_.Valid()) return S_FALSE;
    *mt = *current_;
    return S_OK;
  }
  return BuildRecordType(list[static_cast<size_t>(position)], mt);
}

HRESULT CTandroStream::CheckMediaType(const AM_MEDIA_TYPE* mt) {
  AutoLock lock(lock_);
  if (!mt) return E_POINTER;
  // g_restrictedHost, set when the filter was created, limits the pin to 320x240 YUY2 whatever the
  // device offers. Otherwise only a type equal to current_ is accepted.
  if (g_restrictedHost) {
    if (!HasVideoInfo(*mt)) return E_INVALIDARG;
    const auto& b = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader;
    bool ok = b.biWidth == 320 && b.biHeight == 240 &&
              b.biCompression == qel::dshow::MakeFourcc('Y', 'U', 'Y', '2');
    return ok ? S_OK : E_INVALIDARG;
  }
  return current_.Valid() && qel::dshow::MediaTypesEqual(*mt, *current_) ? S_OK : E_INVALIDARG;
}

HRESULT CTandroStream::SetMediaType(const AM_MEDIA_TYPE* mt) {
  AutoLock lock(lock_);
  if (!mt || !HasVideoInfo(*mt)) return E_INVALIDARG;
  HRESULT hr = SourceStream::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  current_ = *mt;
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
  currentWidth_ = vih->bmiHeader.biWidth;
  currentHeight_ = vih->bmiHeader.biHeight;
  if (!device_) return E_UNEXPECTED;
  // The record is found by width, height and compression. Its subtype, not the header's, goes to
  // the device together with the header's frame interval.
  int index = FindRecord(device_->captureFormats, currentWidth_, currentHeight_, vih->bmiHeader.biCompression);
  if (index < 0) return E_INVALIDARG;
  currentFormatIndex_ = index;
  return device_->SetCaptureFormat(currentWidth_, currentHeight_, vih->AvgTimePerFrame,
                                   device_->captureFormats[static_cast<size_t>(index)].subtype);
}

HRESULT CTandroStream::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) {
  AutoLock lock(lock_);
  if (!alloc || !req) return E_POINTER;
  if (!HasVideoInfo(*current_)) return E_UNEXPECTED;
  long size = static_cast<long>(reinterpret_cast<const VIDEOINFOHEADER*>(current_->pbFormat)->bmiHeader.biSizeImage);
  ALLOCATOR_PROPERTIES want = {};
  // At least kCaptureBuffers: a request for 1 buffer gets 3, and a request for 5 gets 5. Each
  // buffer holds current_'s biSizeImage, and an allocator that grants less fails the connection.
  want.cBuffers = std::max(kCaptureBuffers, req->cBuffers);
  want.cbBuffer = size;
  want.cbAlign = 16;
  ALLOCATOR_PROPERTIES got = {};
  HRESULT hr = alloc->SetProperties(&want, &got);
  if (FAILED(hr)) return hr;
  return got.cbBuffer < size ? E_FAIL : S_OK;
}

HRESULT CTandroStream::CompleteConnect(IPin* peer) {
  if (!device_) return E_UNEXPECTED;
  // Each connection gets a new system clock, which Run and FillBuffer read for the time.
  // graphBuilt_ is set only after the private graph was built, so BreakConnect knows whether there
  // is anything to tear down.
  device_->ReferenceClock.Reset();
  CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_ALL, IID_IReferenceClock,
                   device_->ReferenceClock.PutVoid());
  HRESULT hr = device_->BuildCaptureGraph();
  if (FAILED(hr)) return hr;
  graphBuilt_ = true;
  return SourceStream::CompleteConnect(peer);
}

HRESULT CTandroStream::BreakConnect() {
  // A refused connection attempt must not tear down a private graph that this pin never built.
  if (graphBuilt_ && device_) {
    device_->ReferenceClock.Reset();
    device_->RemoveSourceFromGraph();
    graphBuilt_ = false;
  }
  return SourceStream::BreakConnect();
}

// ---- IAMStreamConfig ----

STDMETHODIMP CTandroStream::SetFormat(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_INVALIDARG;
  {
    AutoLock lock(lock_);
    // Checked before anything is stored: a complete video header of a size the camera offers.
    if (!HasVideoInfo(*mt) || !device_) return E_INVALIDARG;
    const auto& b = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader;
    // Any index below kPlaceholderRecords, a negative one included, is refused, so the size must
    // match a real record.
    if (FindRecordBySize(device_->captureFormats, b.biWidth, b.biHeight) < kPlaceholderRecords) return E_INVALIDARG;
    current_ = *mt;
    current_->lSampleSize = b.biSizeImage;
  }
  // Only a connected pin is reconnected, after lock_ is released, so its peer meets the new
  // current_.
  if (IsConnected() && parent_->Graph()) parent_->Graph()->Reconnect(this);
  return S_OK;
}

STDMETHODIMP CTandroStream::GetFormat(AM_MEDIA_TYPE** mt) {
  if (!mt) return E_POINTER;
  AutoLock lock(lock_);
  *mt = qel::dshow::CreateMediaType(current_.Get());
  return *mt ? S_OK : E_OUTOFMEMORY;
}

// The count includes the placeholder records.
STDMETHODIMP CTandroStream::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  AutoLock lock(lock_);
  *count = device_ ? static_cast<int>(device_->captureFormats.size()) : 0;
  *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

STDMETHODIMP CTandroStream::GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) {
  AutoLock lock(lock_);
  if (!device_) return E_UNEXPECTED;
  return StreamCapsFromList(device_->captureFormats, *current_, index, mt, caps);
}

// ---- IAMDroppedFrames ----

STDMETHODIMP CTandroStream::GetNumDropped(long* dropped) {
  // Each count keeps only its low 32 bits: 4,294,967,301 frames read as 5.
  if (!dropped) return E_POINTER;
  *dropped = static_cast<long>(static_cast<uint32_t>(framesDropped_));
  return S_OK;
}

STDMETHODIMP CTandroStream::GetNumNotDropped(long* notDropped) {
  if (!notDropped) return E_POINTER;
  *notDropped = static_cast<long>(static_cast<uint32_t>(framesDelivered_));
  return S_OK;
}

STDMETHODIMP CTandroStream::GetAverageFrameSize(long* size) {
  if (!size) return E_POINTER;
  // Copies the physical pin's dropped, delivered and average-size figures into the device, but
  // returns only the average size. Without that interface, the last stored average is returned.
  if (device_ && device_->droppedFrames) {
    device_->droppedFrames->GetNumDropped(&device_->physicalDropped);
    device_->droppedFrames->GetNumNotDropped(&device_->physicalNotDropped);
    device_->droppedFrames->GetAverageFrameSize(&device_->averageFrameSize);
  }
  *size = device_ ? device_->averageFrameSize : 0;
  return S_OK;
}

// ---- IKsPropertySet ----

STDMETHODIMP CTandroStream::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD dataLength,
                                DWORD* returned) {
  return PinCategoryGet(PIN_CATEGORY_CAPTURE, set, id, data, dataLength, returned);
}

STDMETHODIMP CTandroStream::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  return PinCategoryQuerySupported(set, id, support);
}

// ---- ISpecifyPropertyPages ----

STDMETHODIMP CTandroStream::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->cElems = 0;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pages->pElems) return E_OUTOFMEMORY;
  pages->cElems = 1;
  pages->pElems[0] = CLSID_PinPropertyPage;
  return S_OK;
}

// ---- IPinSettings ----

STDMETHODIMP CTandroStream::GetDeviceName(std::wstring* name) {
  if (name && device_) *name = device_->deviceName;
  return S_OK;
}

STDMETHODIMP CTandroStream::GetFormatList(std::vector<FormatRecord>* list) {
  if (list && device_) *list = device_->captureFormats;
  return S_OK;
}

STDMETHODIMP CTandroStream::GetCurrentSize(int32_t* width, int32_t* height) {
  if (width) *width = currentWidth_;
  if (height) *height = currentHeight_;
  return S_OK;
}

STDMETHODIMP CTandroStream::SelectFormat(int32_t index) {
  AutoLock lock(lock_);
  if (!device_ || index < 0 || index >= static_cast<int32_t>(device_->captureFormats.size())) return E_INVALIDARG;
  MediaType mt;
  // For an index below kPlaceholderRecords, the type returned here is current_ itself.
  if (GetMediaType(index, &mt) != S_OK || !HasVideoInfo(*mt)) return E_INVALIDARG;
  // The record's interval replaces the frame time. Only current_ changes; the physical camera's
  // format is not set here.
  reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame =
      device_->captureFormats[static_cast<size_t>(index)].interval;
  current_ = mt;
  return S_OK;
}

STDMETHODIMP CTandroStream::GetRgb32Flag(int32_t* flag) {
  if (flag) *flag = rgb32Flag;
  return S_OK;
}

STDMETHODIMP CTandroStream::GetFormatCount(int32_t* count) {
  if (count) *count = device_ ? static_cast<int32_t>(device_->captureFormats.size()) : 0;
  return S_OK;
}

}  // namespace tandro

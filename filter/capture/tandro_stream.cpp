#include "tandro_stream.h"

#include <algorithm>
#include <new>
#include <utility>

#include "build_identity.h"
#include "format_list.h"
#include "frame_copy.h"
#include "frame_timing.h"
#include "hand_over.h"
#include "module_state.h"
#include "pin_reconnect.h"
#include "stage_clock.h"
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
// Frames of each stream that are black while the sensor was woken rather than set up.
constexpr int64_t kBlackFramesAfterWake = 5;
}  // namespace

CTandroStream::CTandroStream(HRESULT* hr, CTandro* parent)
    : COutputPin(L"Capture", hr, parent),
      running_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      snapshots_([this](const SnapshotFrame& frame) { SaveSnapshotFromCapture(frame, &snapshotNumber_); }) {
  AutoLock lock(&pinLock_);
  {
    std::lock_guard<std::recursive_mutex> m(ModuleMutex());
    g_pCTandroStream = this;
  }
  if (!running_ && hr) *hr = HRESULT_FROM_WIN32(GetLastError());
  JpegDecoderInitYuy2(&decoder_);
  std::vector<FormatRecord> list = device_ ? device_->CaptureFormats() : std::vector<FormatRecord>();
  int index = 0, count = static_cast<int>(list.size());
  while (index < count && (list[static_cast<size_t>(index)].width == 0 || list[static_cast<size_t>(index)].height == 0))
    ++index;
  // Only the pin's own type: the camera's branch, and its rate, belong to the pins that use it.
  if (index < count) GetMediaType(index, &current_);
  currentFormatIndex_ = index;
}

CTandroStream::~CTandroStream() {
  {
    AutoLock lock(&pinLock_);
    std::lock_guard<std::recursive_mutex> m(ModuleMutex());
    if (g_pCTandroStream == this) g_pCTandroStream = nullptr;
  }
  // The streaming thread waits on the event: it must be gone first.
  Inactive();
  if (running_) CloseHandle(running_);
}

HRESULT STDMETHODCALLTYPE CTandroStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  using qel::dshow::GetInterface;
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  if (riid == IID_IPinSettings) return GetInterface(static_cast<IPinSettings*>(this), ppv);
  if (riid == IID_IAMDroppedFrames) return GetInterface(static_cast<IAMDroppedFrames*>(this), ppv);
  return COutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// ---- streaming ----

HRESULT CTandroStream::FillBuffer(IMediaSample* out) {
  AutoLock lock(&pinLock_);
  StageAdd(Stage::Downstream, lastDelivered_, StageNow());
  lastDelivered_ = 0;
  HandOver& handOver = FrameHandOver();
  auto stopping = [this] { return StopRequested() || !runningNow_; };
  if (!runningNow_) {
    // Paused: this pin takes no frames (another object may run and take them).
    WaitOrStop(running_, kStopPollMs);
    return qel::dshow::S_SKIP_DELIVERY;
  }
  HandOver::Wait wait = handOver.WaitReady(parent_, stopping);
  if (wait != HandOver::Wait::Ready) {
    if (wait == HandOver::Wait::Closed) WaitOrStop(nullptr, kStopPollMs);
    return qel::dshow::S_SKIP_DELIVERY;
  }
  int64_t woken = StageNow();
  StageAdd(Stage::ConsumerWake, handOver.PublishedAt(), woken);
  // Leaving this scope lets the renderer go on, whatever becomes of the frame.
  HandOver::Taken held = handOver.Take(parent_);
  if (!held) return qel::dshow::S_SKIP_DELIVERY;
  BYTE* dst = nullptr;
  BYTE* src = nullptr;
  if (FAILED(out->GetPointer(&dst)) || !dst || FAILED(held->GetPointer(&src)) || !src)
    return qel::dshow::S_SKIP_DELIVERY;
  long actual = std::min(held->GetActualDataLength(), held->GetSize());
  if (actual <= 0 || actual > out->GetSize()) return qel::dshow::S_SKIP_DELIVERY;  // never cut a frame
  if (!FrameMatchesType(src, actual)) return qel::dshow::S_SKIP_DELIVERY;
  REFERENCE_TIME now = 0;
  parent_->CurrentStreamTime(&now);
  // A frame that comes before the stream's start (the camera runs already, and Wine's graph starts
  // its stream late) belongs to no stream time yet: it is not passed on.
  if (now < 0) return qel::dshow::S_SKIP_DELIVERY;
  int64_t checked = StageNow();
  StageAdd(Stage::TakeCheck, woken, checked);
  if (kVgaBuild && framesDelivered_ < kBlackFramesAfterWake && device_->RegisterFileApplied == 0) {
    // A woken sensor's first frames are not yet good. The fill never runs past either buffer.
    FillYuy2Black(dst, static_cast<size_t>(std::min(held->GetSize(), out->GetSize())));
  } else {
    FastFrameCopy(dst, src, static_cast<size_t>(actual));
  }
  if (kVgaBuild) TakeSnapshotRequest(dst, actual);
  int64_t copied = StageNow();
  StageAdd(Stage::Copy, checked, copied);

  REFERENCE_TIME heldStart = 0, heldStop = 0;
  int64_t duration = SUCCEEDED(held->GetTime(&heldStart, &heldStop)) ? heldStop - heldStart : 0;
  // No frame is stamped before the one ahead of it.
  int64_t start = std::max<int64_t>(now, nextStart_);
  nextStart_ = start + 1;
  if (firstPending_.exchange(false)) TraceLog(kIdentity.firstFrameTrace, static_cast<int>(start / 10000));
  FrameStamp stamp =
      StampFrame(start, duration, device_->captureInterval, framesDelivered_, firstNumber_);
  if (firstNumber_ == kFirstFrameOfStream) firstNumber_ = stamp.mediaStart;
  REFERENCE_TIME s = stamp.start, e = stamp.stop;
  out->SetTime(&s, &e);
  LONGLONG ms = stamp.mediaStart, me = stamp.mediaStop;
  out->SetMediaTime(&ms, &me);
  framesDropped_ = stamp.dropped;
  ++framesDelivered_;
  out->SetActualDataLength(actual);
  out->SetSyncPoint(held->IsSyncPoint() == S_OK);
  out->SetPreroll(held->IsPreroll() == S_OK);
  out->SetDiscontinuity(held->IsDiscontinuity() == S_OK);
  g_firstFrameDelivered = 1;
  lastDelivered_ = StageNow();
  StageAdd(Stage::Stamp, copied, lastDelivered_);
  return S_OK;
}

bool CTandroStream::FrameMatchesType(const BYTE* data, long length) {
  ConnectedType own;
  {
    std::lock_guard<std::mutex> lock(connectedMutex_);
    own = connected_;
  }
  // The camera's branch must be at this pin's own type: a frame of another size or kind is never
  // passed on under this pin's label.
  VideoFormat branch;
  if (!device_->CaptureBranchFormat(&branch) || branch.width != own.width || branch.height != own.height ||
      branch.subtype != own.subtype)
    return false;
  if (own.subtype == MEDIASUBTYPE_MJPG) {
    int32_t w = own.width, h = own.height;
    return JpegCheckHeader(data, static_cast<size_t>(length), &decoder_, &w, &h) == 0;
  }
  return length == own.imageSize;
}

void CTandroStream::TakeSnapshotRequest(const BYTE* frame, long length) {
  if (snapshotRequest.load() == 0 || !snapshots_.HasRoom() || snapshotRequest.exchange(0) == 0) return;
  SnapshotFrame taken;
  taken.width = currentWidth_;
  taken.height = currentHeight_;
  taken.resizeType = resizeType.load();
  try {
    taken.yuy2.assign(frame, frame + length);
  } catch (const std::bad_alloc&) {
    TraceLog(L"Snapshot skipped: no memory for the frame");
    return;
  }
  if (!snapshots_.Submit(std::move(taken))) TraceLog(L"Snapshot skipped: the worker took no frame");
}

void CTandroStream::StartRun() {
  firstPending_ = true;
  runningNow_ = true;
  SetEvent(running_);
}

void CTandroStream::StopRun() {
  ResetEvent(running_);
  runningNow_ = false;
}

HRESULT CTandroStream::OnThreadCreate() {
  AutoLock lock(&pinLock_);
  // A new stream: from Stop, its time starts again at 0.
  nextStart_ = 0;
  firstNumber_ = kFirstFrameOfStream;
  framesDelivered_ = framesDropped_ = 0;
  return S_OK;
}

HRESULT CTandroStream::OnThreadDestroy() {
  AutoLock lock(&pinLock_);
  StreamEnded();
  StageReport();
  framesDelivered_ = framesDropped_ = 0;
  return S_OK;
}

// ---- media types ----

void CTandroStream::OnDeliverRefused(HRESULT hr) {
  COutputPin::OnDeliverRefused(hr);
  if (FAILED(hr) && hr != VFW_E_WRONG_STATE && !StopRequested() && device_)
    device_->StopStreaming(parent_);
}

HandOver& CTandroStream::Frames() const { return FrameHandOver(); }

std::vector<FormatRecord> CTandroStream::Formats() const {
  return device_ ? device_->CaptureFormats() : std::vector<FormatRecord>();
}

long CTandroStream::MinBuffers() const { return kCaptureBuffers; }

bool CTandroStream::CanOffer() const { return device_ && device_->HasSource(); }

// The stored type's sample size follows its image size.
void CTandroStream::AdjustStoredFormat(MediaType* mt) {
  AM_MEDIA_TYPE* t = mt->Get();
  t->lSampleSize = reinterpret_cast<const VIDEOINFOHEADER*>(t->pbFormat)->bmiHeader.biSizeImage;
}

HRESULT CTandroStream::CheckMediaType(const AM_MEDIA_TYPE* mt) {
  AutoLock lock(lock_);
  if (!mt) return E_POINTER;
  if (g_restrictedHost) {
    if (!HasVideoInfo(*mt)) return E_INVALIDARG;
    const auto& b = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader;
    // A type whose image size is not the frame's would be starved by the frame check.
    bool ok = b.biWidth == 320 && b.biHeight == 240 && mt->subtype == MEDIASUBTYPE_YUY2 &&
              b.biCompression == qel::dshow::MakeFourcc('Y', 'U', 'Y', '2') &&
              b.biSizeImage == 320 * 240 * 2;
    return ok ? S_OK : E_INVALIDARG;
  }
  return COutputPin::CheckMediaType(mt);
}

HRESULT CTandroStream::CanTake(const AM_MEDIA_TYPE* mt) {
  if (!mt || !HasVideoInfo(*mt) || !device_) return E_INVALIDARG;
  const auto& b = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader;
  return device_->CanSetCaptureFormat(this, VideoFormat{b.biWidth, b.biHeight, mt->subtype});
}

HRESULT CTandroStream::SetMediaType(const AM_MEDIA_TYPE* mt) {
  AutoLock lock(lock_);
  if (!mt || !HasVideoInfo(*mt)) return E_INVALIDARG;
  if (!device_) return E_UNEXPECTED;
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
  std::vector<FormatRecord> list = device_->CaptureFormats();
  MediaType type;
  type = *mt;
  int index = NormaliseToRecord(list, &type);
  if (index < 0) return NormaliseFailure(index);
  const FormatRecord& record = list[static_cast<size_t>(index)];
  // Refused while another object's pin has the camera at another format, or when the camera
  // refuses the format; the type stays as it was.
  HRESULT hr = device_->SetCaptureFormat(this, vih->bmiHeader.biWidth, vih->bmiHeader.biHeight,
                                         vih->AvgTimePerFrame, record.subtype);
  if (FAILED(hr)) return hr;
  HRESULT base = SourceStream::SetMediaType(mt);
  if (FAILED(base)) return base;
  TakeConnectedType(type);
  currentWidth_ = vih->bmiHeader.biWidth;
  currentHeight_ = vih->bmiHeader.biHeight;
  currentFormatIndex_ = index;
  std::lock_guard<std::mutex> connected(connectedMutex_);
  // Frames are checked against the format's real size, not the size the type claimed.
  connected_ = ConnectedType{vih->bmiHeader.biWidth, vih->bmiHeader.biHeight, mt->subtype,
                             static_cast<long>(RecordImageSize(record))};
  return hr;
}

HRESULT CTandroStream::CompleteConnect(IPin* peer) {
  if (!device_) return E_UNEXPECTED;
  HRESULT hr = device_->BuildCaptureGraph(this);
  if (FAILED(hr)) return hr;
  hr = SourceStream::CompleteConnect(peer);
  if (FAILED(hr)) device_->ReleaseCaptureBranch(this);
  return hr;
}

HRESULT CTandroStream::BreakConnect() {
  // Only this pin's share of the branch goes; a pin that never joined it changes nothing.
  if (device_) device_->ReleaseCaptureBranch(this);
  return SourceStream::BreakConnect();
}

// ---- IAMDroppedFrames ----

STDMETHODIMP CTandroStream::GetNumDropped(long* dropped) {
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
  long dropped = 0, notDropped = 0, average = 0;
  if (device_ && device_->PhysicalDroppedFrames(&dropped, &notDropped, &average)) averageSize_ = average;
  *size = averageSize_;
  return S_OK;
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
  if (name && device_) *name = device_->DeviceName();
  return S_OK;
}

STDMETHODIMP CTandroStream::GetFormatList(std::vector<FormatRecord>* list) {
  if (list && device_) *list = device_->CaptureFormats();
  return S_OK;
}

STDMETHODIMP CTandroStream::GetCurrentSize(int32_t* width, int32_t* height) {
  if (width) *width = currentWidth_;
  if (height) *height = currentHeight_;
  return S_OK;
}

STDMETHODIMP CTandroStream::SelectFormat(int32_t index) {
  AutoLock lock(lock_);
  std::vector<FormatRecord> list = device_ ? device_->CaptureFormats() : std::vector<FormatRecord>();
  if (index < 0 || index >= static_cast<int32_t>(list.size())) return E_INVALIDARG;
  MediaType mt;
  if (GetMediaType(index, &mt) != S_OK || !HasVideoInfo(*mt)) return E_INVALIDARG;
  reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame = list[static_cast<size_t>(index)].interval;
  current_ = mt;
  return S_OK;
}

STDMETHODIMP CTandroStream::GetRgb32Flag(int32_t* flag) {
  if (flag) *flag = rgb32Flag;
  return S_OK;
}

STDMETHODIMP CTandroStream::GetFormatCount(int32_t* count) {
  if (count) *count = device_ ? static_cast<int32_t>(device_->CaptureFormats().size()) : 0;
  return S_OK;
}

}  // namespace tandro

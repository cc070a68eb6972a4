// The private graph's capture and still branches: their format lists, formats and renderers.
#include "video_device.h"

#include <chrono>

#include "build_identity.h"
#include "format_list.h"
#include "grab_renderers.h"
#include "module_state.h"
#include "trace_log.h"

namespace tandro {

using qel::dshow::ComPtr;

namespace {

// Gives the VIDEOINFOHEADER only when HasVideoInfo accepts the media type, and null otherwise, so
// the width and height checks below reject other format blocks instead of reading them.
const VIDEOINFOHEADER* Vih(const AM_MEDIA_TYPE* mt) {
  return mt && HasVideoInfo(*mt) ? reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat) : nullptr;
}

}  // namespace

// Lists the formats the source offers on the given pin category. Each stream capability that
// MakeFormatRecord accepts becomes a record, and the list is then filtered for the build or the
// host. A missing builder, source or config interface, or a caps size other than
// VIDEO_STREAM_CONFIG_CAPS, gives an empty list rather than an error.
std::vector<FormatRecord> VideoDevice::BuildFormatList(const GUID& category) {
  std::vector<FormatRecord> none;
  ComPtr<IBaseFilter> source = Source();
  if (!builder_ || !source) return none;
  ComPtr<IAMStreamConfig> config;
  if (FAILED(builder_->FindInterface(&category, &MEDIATYPE_Video, source.Get(), IID_IAMStreamConfig,
                                     config.PutVoid())) ||
      !config)
    return none;
  int count = 0, size = 0;
  // The caps buffer is one VIDEO_STREAM_CONFIG_CAPS on the stack, so a pin that reports another
  // size is treated as offering nothing rather than being read into it.
  if (FAILED(config->GetNumberOfCapabilities(&count, &size)) || size != sizeof(VIDEO_STREAM_CONFIG_CAPS))
    return none;
  std::vector<FormatRecord> records;
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps = {};
    // A capability that fails is skipped, not fatal: the remaining indexes are still listed.
    if (FAILED(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps))) || !mt) continue;
    FormatRecord r;
    if (MakeFormatRecord(*mt, caps, &r)) records.push_back(r);
    // Each type from GetStreamCaps is freed here, whether or not it became a record.
    qel::dshow::DeleteMediaType(mt);
  }
  // The VGA build offers its YUY2 formats in every host.
  return kVgaBuild ? FilterForVga(records) : FilterForHost(records, g_restrictedHost != 0);
}

// Finds the source's first output pin in the still category. A call that succeeds but hands back
// no pin counts as E_FAIL, so callers need only test the HRESULT.
HRESULT VideoDevice::FindStillPin(ComPtr<IPin>* pin) {
  ComPtr<IBaseFilter> source = Source();
  if (!builder_ || !source) return E_FAIL;
  HRESULT hr = builder_->FindPin(source.Get(), PINDIR_OUTPUT, &PIN_CATEGORY_STILL, nullptr, FALSE, 0,
                                 pin->Put());
  if (SUCCEEDED(hr) && !*pin) hr = E_FAIL;
  return hr;
}

void VideoDevice::DetectStillPin() {
  ComPtr<IPin> pin;
  // The pin is looked up before the state lock is taken, so the builder call does not run while
  // stateMutex_ is held.
  int32_t has = SUCCEEDED(FindStillPin(&pin)) ? 1 : 0;
  std::lock_guard<std::mutex> state(stateMutex_);
  hasStillPin_ = has;
}

// Tells whether SetCaptureFormat would accept a format, without changing anything. Example: with
// users {A, B} and pin A, 2 > 1, so any format but branchFormat_ gives kCameraInUse; with users
// {A} alone, 1 > 1 is false, so the result is S_OK.
HRESULT VideoDevice::CanSetCaptureFormat(const void* pin, const VideoFormat& wanted) {
  std::lock_guard<GraphMutex> graph(graphMutex_);
  bool othersUseBranch = branchUsers_.size() > branchUsers_.count(pin);
  return othersUseBranch && wanted != branchFormat_ ? kCameraInUse : S_OK;
}

HRESULT VideoDevice::SetCaptureFormat(const void* pin, LONG width, LONG height, int64_t interval,
                                      const GUID& subtype) {
  // No bind sequence under the graph lock: other objects' Run and Stop never wait for one.
  if (!HasSource()) Bind({}, false);
  std::lock_guard<GraphMutex> graph(graphMutex_);
  VideoFormat wanted{width, height, subtype};
  bool othersUseBranch = branchUsers_.size() > branchUsers_.count(pin);
  if (othersUseBranch) {
    // The camera already runs for other pins: join it at its format, never switch it under them.
    return wanted == branchFormat_ ? S_OK : kCameraInUse;
  }
  // The bind attempted above may have found no camera; that case returns 1 rather than a failure
  // HRESULT.
  if (!HasSource()) return 1;
  // Recorded only once the camera took it: a branch is never built at a format the camera does
  // not run.
  HRESULT hr = ApplyFormat(wanted, interval);
  if (FAILED(hr)) {
    TraceLog(L"The camera refused the capture format %ldx%ld (%08lx)", static_cast<long>(width),
             static_cast<long>(height), static_cast<unsigned long>(hr));
    return hr;
  }
  // These fields are what RenderCaptureBranch applies on every build, so a re-open after a re-plug
  // comes back at this format.
  captureWidth = width;
  captureHeight = height;
  captureInterval = interval;
  captureSubtype = subtype;
  return 0;
}

// Sets the first capture capability whose width, height and subtype equal the format, with the
// interval clamped into its range. It returns SetFormat's result, or VFW_E_INVALIDMEDIATYPE when
// no capability matches.
HRESULT VideoDevice::ApplyFormat(const VideoFormat& format, int64_t wantedInterval) {
  ComPtr<IBaseFilter> source = Source();
  if (!builder_ || !source) return E_FAIL;
  ComPtr<IAMStreamConfig> config;
  HRESULT hr = builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.Get(),
                                       IID_IAMStreamConfig, config.PutVoid());
  // A success that hands back no interface is reported as E_NOINTERFACE, so callers still see a
  // failure.
  if (FAILED(hr) || !config) return FAILED(hr) ? hr : E_NOINTERFACE;
  int count = 0, size = 0;
  hr = config->GetNumberOfCapabilities(&count, &size);
  if (FAILED(hr)) return hr;
  if (size != sizeof(VIDEO_STREAM_CONFIG_CAPS)) return VFW_E_INVALIDMEDIATYPE;
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps = {};
    if (FAILED(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps))) || !mt) continue;
    const VIDEOINFOHEADER* v = Vih(mt);
    bool match = v && v->bmiHeader.biWidth == format.width &&
                 v->bmiHeader.biHeight == format.height && mt->subtype == format.subtype;
    if (match) {
      // The pin's type may carry a faster interval than this format allows (GetStreamCaps keeps the
      // previous type's); refused, the camera would stay at its old format, so keep it in range.
      int64_t interval = wantedInterval;
      // Intervals are in 100 ns units. Example: with a range of 333333 to 666666, a wanted 166666
      // becomes 333333 and a wanted 1000000 becomes 666666. A bound of 0 counts as absent.
      if (caps.MinFrameInterval > 0 && interval < caps.MinFrameInterval) interval = caps.MinFrameInterval;
      if (caps.MaxFrameInterval > 0 && interval > caps.MaxFrameInterval) interval = caps.MaxFrameInterval;
      // The interval is written into the type GetStreamCaps allocated, which is freed just below.
      reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame = interval;
      hr = config->SetFormat(mt);
    }
    qel::dshow::DeleteMediaType(mt);
    // The first match decides, even when SetFormat refused it; later capabilities are not tried.
    if (match) return hr;
  }
  return VFW_E_INVALIDMEDIATYPE;
}

// Creates the capture grab renderer and adds it to the private graph. An allocation failure, or a
// constructor failure reported through hr, ends the call before the filter joins the graph.
HRESULT VideoDevice::AddCaptureRenderer(ComPtr<IBaseFilter>* renderer) {
  HRESULT hr = S_OK;
  auto* r = new (std::nothrow) CGrabRenderer(&hr);
  if (!r) return E_OUTOFMEMORY;
  ComPtr<IBaseFilter> f(static_cast<IBaseFilter*>(r));
  if (FAILED(hr)) return hr;
  hr = graph_->AddFilter(f.Get(), L"IMAGERENDERER");
  if (FAILED(hr)) return hr;
  SetRenderer(r, nullptr);
  *renderer = std::move(f);
  return S_OK;
}

// Builds the capture branch in order: the source goes into the graph, a new renderer is added, the
// stored capture format is applied, and RenderStream connects the capture pin to that renderer.
HRESULT VideoDevice::RenderCaptureBranch() {
  if (!graph_ || !builder_) return E_FAIL;
  HRESULT hr = AddSourceToGraph();
  if (FAILED(hr)) return hr;
  ComPtr<IBaseFilter> renderer;
  hr = AddCaptureRenderer(&renderer);
  if (FAILED(hr)) return hr;
  hr = ApplyFormat(VideoFormat{captureWidth, captureHeight, captureSubtype}, captureInterval);
  // A refused format is only logged here. RenderStream is then skipped, and the cleanup below
  // removes the renderer that was just added.
  if (FAILED(hr))
    TraceLog(L"The camera refused the capture branch's format (%08lx)",
             static_cast<unsigned long>(hr));
  ComPtr<IBaseFilter> source = Source();
  if (SUCCEEDED(hr))
    hr = builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.Get(), nullptr,
                                renderer.Get());
  if (FAILED(hr)) {
    // Whatever the attempt connected goes; an unconnected renderer is not downstream of anything.
    RemoveBranches();
    graph_->RemoveFilter(renderer.Get());
    return hr;
  }
  // Set only on success; CanSetCaptureFormat and BuildCaptureGraph compare later pins against this
  // value.
  branchFormat_ = VideoFormat{captureWidth, captureHeight, captureSubtype};
  return hr;
}

// Connects a pin to the capture branch. A pin joining a branch that others use is only added as a
// user, and only if the stored format still equals the branch's. Otherwise the branches are
// rebuilt, the reference clock is made once, the still branch is rebuilt, and the graph runs again
// if any object streams.
HRESULT VideoDevice::BuildCaptureGraph(const void* pin) {
  // Any bind happens before the graph lock is taken, and its outcome is checked again under that
  // lock.
  if (!HasSource()) Bind({}, false);
  std::lock_guard<GraphMutex> graph(graphMutex_);
  // A pin that is already a user falls through to a full rebuild.
  if (!branchUsers_.empty() && branchUsers_.count(pin) == 0) {
    // SetCaptureFormat let this pin in only at the branch's format.
    if (branchFormat_ != VideoFormat{captureWidth, captureHeight, captureSubtype}) return kCameraInUse;
    branchUsers_.insert(pin);
    return S_OK;
  }
  if (!HasSource()) return 1;
  if (!graph_ || !builder_) return E_FAIL;
  // The graph is stopped before any filter is removed or reconnected.
  StopGraph();
  // A rebuild replaces the branches of an earlier build instead of adding beside them.
  RemoveBranches();
  HRESULT hr = RenderCaptureBranch();
  if (FAILED(hr)) return hr;
  branchUsers_.insert(pin);
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    // The clock is kept across rebuilds; only the last user's leaving resets it.
    if (!referenceClock_)
      CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_ALL, IID_IReferenceClock, referenceClock_.PutVoid());
  }
  // Called with graphMutex_ still held; BuildStillGraph locks it again itself, on this same
  // thread.
  BuildStillGraph();
  // Objects that stream already get their frames from the new branch.
  if (AnyStreaming()) RunGraph();
  return hr;
}

// Waits up to kStopWaitMs for the graph lock. On a timeout it logs and returns false with the lock
// not owned, so the caller skips its graph work instead of blocking behind a re-bind.
bool VideoDevice::TryGraphLock(GraphLock* lock, const wchar_t* what) {
  *lock = GraphLock(graphMutex_, std::defer_lock);
  if (lock->try_lock_for(std::chrono::milliseconds(kStopWaitMs))) return true;
  TraceLog(L"%ls: the camera is being bound again; left to that", what);
  return false;
}

void VideoDevice::ReleaseCaptureBranch(const void* pin) {
  // The pin is not connected any more, so it must not keep the camera: when the lock stays held,
  // its holder lets the pin go before it releases the lock.
  if (!graphMutex_.DoOrHandOver(std::chrono::milliseconds(kStopWaitMs),
                                [this, pin] { LeaveCaptureBranch(pin); }))
    TraceLog(L"Disconnect: the private graph is busy; its holder lets the pin go");
}

// Runs with graphMutex_ held. Only when the pin was a user and was the last one do the branch
// format reset, the source leave the graph and the clock go. Example: with users {A, B}, erasing A
// leaves B, so the method returns at once.
void VideoDevice::LeaveCaptureBranch(const void* pin) {
  if (branchUsers_.erase(pin) == 0 || !branchUsers_.empty()) return;
  branchFormat_ = VideoFormat();
  RemoveSourceFromGraph();
  std::lock_guard<std::mutex> state(stateMutex_);
  referenceClock_.Reset();
}

// Connects the still pin to a new still grab renderer. A failed connection removes that renderer
// again; on success it is recorded as stillRenderer_ under the state lock.
HRESULT VideoDevice::BuildStillGraph() {
  // A build without a still pin leaves the camera's still pin unconnected.
  if (!kHasStillPinSupport) return S_FALSE;
  std::lock_guard<GraphMutex> graph(graphMutex_);
  ComPtr<IBaseFilter> source = Source();
  if (!source || !graph_ || !builder_) return E_FAIL;
  ComPtr<IPin> pin;
  HRESULT hr = FindStillPin(&pin);
  if (FAILED(hr)) return hr;
  HRESULT created = S_OK;
  auto* r = new (std::nothrow) CGrabRendererStill(&created);
  if (!r) return E_OUTOFMEMORY;
  ComPtr<IBaseFilter> f(static_cast<IBaseFilter*>(r));
  if (FAILED(created)) return created;
  hr = graph_->AddFilter(f.Get(), L"IMAGERENDERER Still");
  if (FAILED(hr)) return hr;
  // Category and media type are null because the still pin itself is passed as the start point.
  hr = builder_->RenderStream(nullptr, nullptr, pin.Get(), nullptr, f.Get());
  if (FAILED(hr)) {
    graph_->RemoveFilter(f.Get());
    return hr;
  }
  std::lock_guard<std::mutex> state(stateMutex_);
  stillRenderer_ = r;
  return hr;
}

// The choice is stored before it is applied, so ReopenDevice reapplies it after a re-bind even if
// selecting it now fails.
HRESULT VideoDevice::SetStillFormat(LONG width, LONG height, const GUID& subtype) {
  std::lock_guard<GraphMutex> graph(graphMutex_);
  stillWidth = width;
  stillHeight = height;
  stillSubtype = subtype;
  stillFormatChosen = 1;
  return SelectStillFormat(width, height, subtype);
}

// Works like ApplyFormat, but on the still pin's own IAMStreamConfig and without an interval. The
// first capability with an equal width, height and subtype is set.
HRESULT VideoDevice::SelectStillFormat(LONG width, LONG height, const GUID& subtype) {
  ComPtr<IPin> pin;
  HRESULT hr = FindStillPin(&pin);
  if (FAILED(hr)) return hr;
  ComPtr<IAMStreamConfig> config;
  hr = pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid());
  if (FAILED(hr)) return hr;
  int count = 0, size = 0;
  hr = config->GetNumberOfCapabilities(&count, &size);
  if (FAILED(hr)) return hr;
  // The value 1 (S_FALSE) is a success code, returned without setting any format.
  if (size != sizeof(VIDEO_STREAM_CONFIG_CAPS)) return 1;
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps = {};
    hr = config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps));
    if (FAILED(hr) || !mt) continue;
    const VIDEOINFOHEADER* v = Vih(mt);
    bool match = v && v->bmiHeader.biWidth == width && v->bmiHeader.biHeight == height && mt->subtype == subtype;
    if (match) hr = config->SetFormat(mt);
    qel::dshow::DeleteMediaType(mt);
    if (match) return hr;
  }
  return hr;
}

// Selects the remembered still format again, then rebuilds the still branch. Only the build's
// result is returned.
HRESULT VideoDevice::ReapplyStillFormat() {
  std::lock_guard<GraphMutex> graph(graphMutex_);
  SelectStillFormat(stillWidth, stillHeight, stillSubtype);
  return BuildStillGraph();
}

// Stores the format and rebuilds the capture branch alone, without touching the pin users, the
// clock or the still branch. It returns 1 when no camera could be bound.
HRESULT VideoDevice::RenderCapture(LONG width, LONG height, const GUID& subtype) {
  if (!HasSource()) Bind({}, false);
  std::lock_guard<GraphMutex> graph(graphMutex_);
  captureWidth = width;
  captureHeight = height;
  captureSubtype = subtype;
  if (!HasSource()) return 1;
  StopGraph();
  RemoveBranches();
  return RenderCaptureBranch();
}

// Rebuilds the capture branch at the stored format after a re-bind. A chosen still format is
// applied again, the graph runs only if some object streams, and then the stored settings are
// restored. RebindAfterRescan stops retrying once this returns 0.
int32_t VideoDevice::ReopenDevice() {
  if (!HasSource()) Bind({}, false);
  std::lock_guard<GraphMutex> graph(graphMutex_);
  if (!HasSource()) return 1;
  StopGraph();
  RemoveBranches();
  if (HRESULT hr = RenderCaptureBranch(); FAILED(hr)) {
    TraceLog(L"Re-open: the capture branch failed (%08lx)", static_cast<unsigned long>(hr));
    return 1;
  }
  if (kHasStillPinSupport && stillFormatChosen == 1) ReapplyStillFormat();
  // A filter object may have stopped while the camera was away: the graph runs only for one that runs.
  if (AnyStreaming()) RunGraph();
  ApplyRegisterFile(captureWidth);
  RestoreProcAmpValues();
  RestoreCameraControlValues();
  return 0;
}

// Fires a hardware still capture by putting the still pin into trigger mode through the source's
// IAMVideoControl.
HRESULT VideoDevice::TriggerHardwareStill() {
  std::lock_guard<GraphMutex> graph(graphMutex_);
  ComPtr<IBaseFilter> source = Source();
  if (!source) return E_FAIL;
  ComPtr<IAMVideoControl> control;
  if (FAILED(source->QueryInterface(IID_IAMVideoControl, control.PutVoid())) || !control) return E_NOINTERFACE;
  ComPtr<IPin> pin;
  HRESULT hr = FindStillPin(&pin);
  if (FAILED(hr)) return hr;
  return control->SetMode(pin.Get(), VideoControlFlag_Trigger);
}

// True while any pin uses the capture branch. RebindAfterRescan re-opens the camera only in that
// case.
bool VideoDevice::BranchInUse() {
  std::lock_guard<GraphMutex> graph(graphMutex_);
  return !branchUsers_.empty();
}

}  // namespace tandro

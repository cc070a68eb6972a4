#include "video_device.h"

#include <uuids.h>

#include <chrono>
#include <cwchar>
#include <new>

#include <gdiplus.h>

#include "build_identity.h"
#include "camera_bind_lock.h"
#include "file_search.h"
#include "format_list.h"
#include "grab_renderers.h"
#include "graph_helpers.h"
#include "module_folder.h"
#include "module_state.h"
#include "pipe_client.h"
#include "register_access.h"
#include "resource_ids.h"
#include "stored_controls.h"
#include "trace_log.h"
#include "vga_register_files.h"
#include "vga_setters.h"

namespace tandro {

using qel::dshow::ComPtr;

namespace {

std::wstring ResourceString(UINT id, const wchar_t* fallback) {
  wchar_t buf[257] = {};
  int n = LoadStringW(OwnModuleHandle(), id, buf, 256);
  return n > 0 ? std::wstring(buf, static_cast<size_t>(n)) : std::wstring(fallback);
}

std::wstring BagText(IPropertyBag* bag, const wchar_t* name) {
  VARIANT v;
  VariantInit(&v);
  std::wstring s;
  if (SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal)
    s.assign(v.bstrVal, SysStringLen(v.bstrVal));
  VariantClear(&v);
  return s;
}

bool NamesCamera(const std::wstring& text) { return !text.empty() && text != L"0000"; }

// Whether a broker serves the command pipe (busy or not).
bool BrokerServesPipe() {
  return WaitNamedPipeW(kCommandPipeName, 1) || GetLastError() != ERROR_FILE_NOT_FOUND;
}

const VIDEOINFOHEADER* Vih(const AM_MEDIA_TYPE* mt) {
  return mt && HasVideoInfo(*mt) ? reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat) : nullptr;
}

}  // namespace

bool DevicePathMatches(const std::wstring& devicePath, const std::wstring& vid, const std::wstring& pid) {
  if (!NamesCamera(vid) || !NamesCamera(pid)) return false;
  return devicePath.find(vid) != std::wstring::npos && devicePath.find(pid) != std::wstring::npos;
}

std::wstring BoundedText(const wchar_t* field, size_t chars) {
  if (!field || chars == 0) return {};
  size_t n = 0;
  while (n + 1 < chars && field[n]) ++n;
  return std::wstring(field, n);
}

VideoDevice::VideoDevice()
    : worker_(RescanWorker::Hooks{
          [this] { return RescannedSinceBind(); },
          [this](const std::function<bool()>& cancelled) { RebindAfterRescan(cancelled); },
          [this] { return std::shared_ptr<void>(weak_from_this().lock()); },
          // What the camera delivers, not what objects take: a paused graph is no silent camera.
          [] { return FrameHandOver().Delivered(); }}) {
  // For the snapshot encoder; started here rather than in the module's entry point, where GDI+ may
  // not be started or shut down.
  Gdiplus::GdiplusStartupInput gdiplus;
  if (Gdiplus::GdiplusStartup(&g_gdiplusToken, &gdiplus, nullptr) != Gdiplus::Ok) g_gdiplusToken = 0;
  moduleFolder = ModuleFolder(OwnModuleHandle());
  std::wstring part = ResourceString(IDS_REGISTER_FILE_PART, kRegisterFilePart);
  registerFilePath = moduleFolder.empty() ? std::wstring() : FindFileContaining(moduleFolder, part);
#ifdef QEL_TANDRO_VGA
  if (!moduleFolder.empty()) {
    qvgaFilePath = FindFileContaining(moduleFolder, ResourceString(IDS_QVGA_FILE_PART, L"_QVGA"));
    qqvgaFilePath = FindFileContaining(moduleFolder, ResourceString(IDS_QQVGA_FILE_PART, L"_QQVGA"));
  }
#endif
  paramBlock_.OpenSharedParamBlock();
  rescan_.Open();
  ReadIdTexts();
  CreateCaptureGraph(graph_.Put(), builder_.Put());
  // The camera is bound by the first filter object (BindForNewObject), once the device is owned:
  // a bind that cannot look then leaves its retry to the rescan worker.
}

VideoDevice::~VideoDevice() {
  // The worker uses everything below: it ends first.
  worker_.Shutdown();
  ClearVideoDevice();
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    referenceClock_.Reset();
  }
  builder_.Reset();
  graph_.Reset();
  paramBlock_.CloseSharedParamBlock();
  if (g_gdiplusToken) Gdiplus::GdiplusShutdown(g_gdiplusToken);
  g_gdiplusToken = 0;
}

void VideoDevice::ReadIdTexts() {
  QELRegistryToolParam* p = paramBlock_.Param();
  vidText = p ? BoundedText(p->VidText, kIdTextChars) : std::wstring();
  pidText = p ? BoundedText(p->PidText, kIdTextChars) : std::wstring();
}

bool VideoDevice::HasSource() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return static_cast<bool>(source_);
}

ComPtr<IBaseFilter> VideoDevice::Source() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return source_;
}

bool VideoDevice::HasStillPin() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return hasStillPin_ != 0;
}

std::vector<FormatRecord> VideoDevice::CaptureFormats() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return captureFormats_;
}

void VideoDevice::SetCaptureFormatInterval(size_t index, int64_t interval) {
  std::lock_guard<std::mutex> state(stateMutex_);
  if (index < captureFormats_.size()) captureFormats_[index].interval = interval;
}

std::vector<FormatRecord> VideoDevice::StillFormats() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return stillFormats_;
}

std::wstring VideoDevice::DeviceName() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return deviceName_;
}

bool VideoDevice::CaptureBranchFormat(VideoFormat* format) const {
  std::lock_guard<std::mutex> state(stateMutex_);
  if (!grabRenderer_) return false;
  if (!format) return true;
  format->width = grabRenderer_->Width();
  format->height = grabRenderer_->Height();
  format->subtype = grabRenderer_->Subtype();
  return true;
}

HRESULT VideoDevice::ClockTime(REFERENCE_TIME* now) const {
  ComPtr<IReferenceClock> clock;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    clock = referenceClock_;
  }
  return clock ? clock->GetTime(now) : E_FAIL;
}

bool VideoDevice::PhysicalDroppedFrames(long* dropped, long* notDropped, long* averageSize) const {
  ComPtr<IAMDroppedFrames> frames;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    frames = droppedFrames_;
  }
  if (!frames) return false;
  frames->GetNumDropped(dropped);
  frames->GetNumNotDropped(notDropped);
  frames->GetAverageFrameSize(averageSize);
  return true;
}

void VideoDevice::SetRenderer(CGrabRenderer* capture, CGrabRendererStill* still) {
  std::lock_guard<std::mutex> state(stateMutex_);
  grabRenderer_ = capture;
  stillRenderer_ = still;
}

void VideoDevice::RemoveBranches() {
  ComPtr<IBaseFilter> source = Source();
  // The renderers go with the graph's references: forget them before that.
  SetRenderer(nullptr, nullptr);
  if (graph_ && source) RemoveDownstreamFilters(graph_.Get(), source.Get());
}

void VideoDevice::RemoveSourceFromGraph() {
  ComPtr<IBaseFilter> source = Source();
  if (!graph_ || !source) return;
  StopGraph();
  RemoveBranches();
  graph_->RemoveFilter(source.Get());
}

HRESULT VideoDevice::AddSourceToGraph() {
  ComPtr<IBaseFilter> source = Source();
  if (!graph_ || !source) return E_FAIL;
  FILTER_INFO info = {};
  if (SUCCEEDED(source->QueryFilterInfo(&info)) && info.pGraph) {
    ComPtr<IFilterGraph> mine;
    graph_->QueryInterface(IID_IFilterGraph, mine.PutVoid());
    bool ours = info.pGraph == mine.Get();
    info.pGraph->Release();
    if (ours) return S_OK;
  }
  return graph_->AddFilter(source.Get(), L"Capture Filter");
}

void VideoDevice::ClearVideoDevice() {
  std::lock_guard<GraphMutex> graph(graphMutex_);
  StopGraph();
  // A source that goes is taken out of the private graph too, so a later bind never meets it there.
  RemoveSourceFromGraph();
  // The branch's pins stay connected: they are its users again when the camera is bound anew.
  controls.Bind(nullptr);
  std::lock_guard<std::mutex> state(stateMutex_);
  source_.Reset();
  droppedFrames_.Reset();
  captureFormats_.clear();
  stillFormats_.clear();
}

bool VideoDevice::BindListedCamera(ComPtr<IBaseFilter>* out) {
  ReadIdTexts();
  ComPtr<ICreateDevEnum> devEnum;
  ComPtr<IEnumMoniker> monikers;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICreateDevEnum, devEnum.PutVoid())) ||
      devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0) != S_OK ||
      !monikers)
    return false;
  for (;;) {
    ComPtr<IMoniker> m;
    if (monikers->Next(1, m.Put(), nullptr) != S_OK) return false;
    ComPtr<IPropertyBag> bag;
    if (FAILED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()))) continue;
    std::wstring name = BagText(bag.Get(), L"FriendlyName");
    if (name.empty()) continue;
    std::wstring path = BagText(bag.Get(), L"DevicePath");
    if (path.empty()) continue;
    if (!DevicePathMatches(path, vidText, pidText)) continue;
    ComPtr<IBaseFilter> f;
    if (SUCCEEDED(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, f.PutVoid())) && f) {
      TraceLog(L"Camera bind: %ls", path.c_str());
      std::lock_guard<std::mutex> state(stateMutex_);
      deviceName_ = name;
      *out = std::move(f);
      return true;
    }
  }
}

BindLook VideoDevice::EnumerateVideoInputDevice(ComPtr<IBaseFilter>* out) {
  // Another process's delete would hide the key while this one lists: the whole sequence is one
  // process's at a time.
  CameraBindLock bind;
  if (!bind.Held()) return BindLook::CouldNotLook;
  // A camera the broker has not hidden yet (just plugged in, or no broker) is bound as it is:
  // hiding it here would hide it from the broker's own scan of that plug, which would then find
  // no camera and tell no process to bind again.
  if (BindListedCamera(out)) return BindLook::Found;
  const bool shown = SendPipeCommand(CMD_IMPORT_REG) != 0;
  bool found = BindListedCamera(out);
  SendPipeCommand(CMD_DEL_REG);
  if (found) return BindLook::Found;
  // A broker that serves its pipe but gave no answer may have left the key hidden: the camera was
  // not looked for. Without a broker the listing is all there is.
  return !shown && BrokerServesPipe() ? BindLook::CouldNotLook : BindLook::NotFound;
}

int32_t VideoDevice::InitVideoDevice(const std::function<bool()>& cancelled) {
  return Bind(cancelled, true);
}

void VideoDevice::BindForNewObject() {
  if (HasSource()) return;
  if (Bind({}, false) == kBindDeferred) worker_.Request(RescanWorker::Reason::Run);
}

int32_t VideoDevice::Bind(const std::function<bool()>& cancelled, bool replace) {
  // Read before the camera is looked for: a rescan that ends while it is looked for counts as one
  // to act on.
  uint32_t sequence = rescan_.Value();
  // The broker's round trips take no graph lock: Stop, Run and a disconnection never wait for them.
  ComPtr<IBaseFilter> found;
  const BindLook look = EnumerateVideoInputDevice(&found);
  if (cancelled && cancelled()) return 1;
  if (look == BindLook::CouldNotLook) {
    // Nothing was learned: the camera bound now (a working stream, perhaps) stays, and a rescan
    // stays unanswered, so the next Run or re-bind looks again.
    TraceLog(L"Camera bind: could not look; the camera bound now is kept");
    return kBindDeferred;
  }
  std::lock_guard<GraphMutex> graph(graphMutex_);
  // Another thread bound the camera while this one looked: its source and branch stay.
  if (!replace && HasSource()) return 0;
  boundSequence_ = sequence;
  ClearVideoDevice();
  if (!found) return 1;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    source_ = found;
  }
  std::vector<FormatRecord> capture = BuildFormatList(PIN_CATEGORY_CAPTURE);
  DetectStillPin();
  ComPtr<IAMDroppedFrames> dropped;
  if (builder_)
    builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, found.Get(), IID_IAMDroppedFrames,
                            dropped.PutVoid());
  controls.Bind(found.Get());
  std::lock_guard<std::mutex> state(stateMutex_);
  stillFormats_ = StillFormatsFrom(capture);
  captureFormats_ = std::move(capture);
  droppedFrames_ = std::move(dropped);
  return 0;
}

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
  if (FAILED(config->GetNumberOfCapabilities(&count, &size)) || size != sizeof(VIDEO_STREAM_CONFIG_CAPS))
    return none;
  std::vector<FormatRecord> records;
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps = {};
    if (FAILED(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps))) || !mt) continue;
    FormatRecord r;
    if (MakeFormatRecord(*mt, caps, &r)) records.push_back(r);
    qel::dshow::DeleteMediaType(mt);
  }
  // The VGA build offers its YUY2 formats in every host.
  return kVgaBuild ? FilterForVga(records) : FilterForHost(records, g_restrictedHost != 0);
}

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
  int32_t has = SUCCEEDED(FindStillPin(&pin)) ? 1 : 0;
  std::lock_guard<std::mutex> state(stateMutex_);
  hasStillPin_ = has;
}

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
  if (!HasSource()) return 1;
  // Recorded only once the camera took it: a branch is never built at a format the camera does
  // not run.
  HRESULT hr = ApplyFormat(wanted, interval);
  if (FAILED(hr)) {
    TraceLog(L"The camera refused the capture format %ldx%ld (%08lx)", static_cast<long>(width),
             static_cast<long>(height), static_cast<unsigned long>(hr));
    return hr;
  }
  captureWidth = width;
  captureHeight = height;
  captureInterval = interval;
  captureSubtype = subtype;
  return 0;
}

HRESULT VideoDevice::ApplyFormat(const VideoFormat& format, int64_t wantedInterval) {
  ComPtr<IBaseFilter> source = Source();
  if (!builder_ || !source) return E_FAIL;
  ComPtr<IAMStreamConfig> config;
  HRESULT hr = builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.Get(),
                                       IID_IAMStreamConfig, config.PutVoid());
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
      if (caps.MinFrameInterval > 0 && interval < caps.MinFrameInterval) interval = caps.MinFrameInterval;
      if (caps.MaxFrameInterval > 0 && interval > caps.MaxFrameInterval) interval = caps.MaxFrameInterval;
      reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame = interval;
      hr = config->SetFormat(mt);
    }
    qel::dshow::DeleteMediaType(mt);
    if (match) return hr;
  }
  return VFW_E_INVALIDMEDIATYPE;
}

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

HRESULT VideoDevice::RenderCaptureBranch() {
  if (!graph_ || !builder_) return E_FAIL;
  HRESULT hr = AddSourceToGraph();
  if (FAILED(hr)) return hr;
  ComPtr<IBaseFilter> renderer;
  hr = AddCaptureRenderer(&renderer);
  if (FAILED(hr)) return hr;
  hr = ApplyFormat(VideoFormat{captureWidth, captureHeight, captureSubtype}, captureInterval);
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
  branchFormat_ = VideoFormat{captureWidth, captureHeight, captureSubtype};
  return hr;
}

HRESULT VideoDevice::BuildCaptureGraph(const void* pin) {
  if (!HasSource()) Bind({}, false);
  std::lock_guard<GraphMutex> graph(graphMutex_);
  if (!branchUsers_.empty() && branchUsers_.count(pin) == 0) {
    // SetCaptureFormat let this pin in only at the branch's format.
    if (branchFormat_ != VideoFormat{captureWidth, captureHeight, captureSubtype}) return kCameraInUse;
    branchUsers_.insert(pin);
    return S_OK;
  }
  if (!HasSource()) return 1;
  if (!graph_ || !builder_) return E_FAIL;
  StopGraph();
  // A rebuild replaces the branches of an earlier build instead of adding beside them.
  RemoveBranches();
  HRESULT hr = RenderCaptureBranch();
  if (FAILED(hr)) return hr;
  branchUsers_.insert(pin);
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    if (!referenceClock_)
      CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_ALL, IID_IReferenceClock, referenceClock_.PutVoid());
  }
  BuildStillGraph();
  // Objects that stream already get their frames from the new branch.
  if (AnyStreaming()) RunGraph();
  return hr;
}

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

void VideoDevice::LeaveCaptureBranch(const void* pin) {
  if (branchUsers_.erase(pin) == 0 || !branchUsers_.empty()) return;
  branchFormat_ = VideoFormat();
  RemoveSourceFromGraph();
  std::lock_guard<std::mutex> state(stateMutex_);
  referenceClock_.Reset();
}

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
  hr = builder_->RenderStream(nullptr, nullptr, pin.Get(), nullptr, f.Get());
  if (FAILED(hr)) {
    graph_->RemoveFilter(f.Get());
    return hr;
  }
  std::lock_guard<std::mutex> state(stateMutex_);
  stillRenderer_ = r;
  return hr;
}

HRESULT VideoDevice::SetStillFormat(LONG width, LONG height, const GUID& subtype) {
  std::lock_guard<GraphMutex> graph(graphMutex_);
  stillWidth = width;
  stillHeight = height;
  stillSubtype = subtype;
  stillFormatChosen = 1;
  return SelectStillFormat(width, height, subtype);
}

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

HRESULT VideoDevice::ReapplyStillFormat() {
  std::lock_guard<GraphMutex> graph(graphMutex_);
  SelectStillFormat(stillWidth, stillHeight, stillSubtype);
  return BuildStillGraph();
}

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

void VideoDevice::RunGraph() {
  if (!graph_) return;
  ComPtr<IMediaControl> control;
  if (SUCCEEDED(graph_->QueryInterface(IID_IMediaControl, control.PutVoid()))) control->Run();
}

void VideoDevice::StopGraph() {
  if (!graph_) return;
  ComPtr<IMediaControl> control;
  if (SUCCEEDED(graph_->QueryInterface(IID_IMediaControl, control.PutVoid()))) control->Stop();
}

bool VideoDevice::AnyStreaming() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return !streaming_.empty();
}

bool VideoDevice::RescannedSinceBind() const { return rescan_.Value() != boundSequence_; }

void VideoDevice::StartStreaming(const void* filter, LONG width) {
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    streaming_.insert(filter);
  }
  // The broker's round trips come first, outside the graph lock: no other object's Run or Stop
  // waits for them there.
  LoadFromBroker();
  LoadFromBroker();
  // One wait for the whole Run; past it, whoever holds the graph lock runs the graph before it
  // lets the lock go, so this object streams by then.
  if (!graphMutex_.DoOrHandOver(std::chrono::milliseconds(kStopWaitMs),
                                [this, filter, width] { RunUnderLock(filter, width); }))
    TraceLog(L"Run: the private graph is busy; its holder runs it");
}

void VideoDevice::RunUnderLock(const void* filter, LONG width) {
  {
    // Stopped again while the Run waited for its holder.
    std::lock_guard<std::mutex> state(stateMutex_);
    if (streaming_.count(filter) == 0) return;
  }
  PrepareRun();
  RunGraph();
  // The camera may have been re-plugged while no object ran (its old filter is dead then), or
  // a re-open was cut short by a Stop: the connected pins' branch is built again.
  const bool branchMissing = !branchUsers_.empty() && !CaptureBranchFormat(nullptr);
  const bool rebind = RescannedSinceBind() || branchMissing;
  ApplyRegisterFile(width);
  RestoreLoadedProcAmpValues();
  RestoreLoadedCameraControlValues();
  if (rebind) worker_.Request(RescanWorker::Reason::Run);
}

void VideoDevice::StopStreaming(const void* filter) {
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    if (streaming_.erase(filter) == 0 || !streaming_.empty()) return;
  }
  // Told before the graph lock is asked for: a re-bind under way stops at its next step.
  worker_.Cancel();
  // Past the wait, whoever holds the graph lock stops the graph before it lets the lock go.
  if (!graphMutex_.DoOrHandOver(std::chrono::milliseconds(kStopWaitMs), [this] { StopUnderLock(); }))
    TraceLog(L"Stop: the private graph is busy; its holder stops it");
}

void VideoDevice::StopUnderLock() {
  // Another object may have started meanwhile.
  if (AnyStreaming()) return;
  // Another object's stream would lose its sensor: only the last one powers it down.
  if (kVgaBuild) PowerDownSensor();
  // An object that started during the power-down waits for this lock to run the graph: the graph
  // it is to run is not stopped under it. Its Run wakes the sensor again.
  if (AnyStreaming()) return;
  StopGraph();
}

void VideoDevice::HeardDeviceChange() { worker_.Request(RescanWorker::Reason::DeviceChange); }

void VideoDevice::Abandon() { worker_.Cancel(); }

bool VideoDevice::BrokerNamesCamera() {
  QELRegistryToolParam* p = paramBlock_.Param();
  if (!p) return false;
  return NamesCamera(BoundedText(p->VidText, kIdTextChars)) &&
         NamesCamera(BoundedText(p->PidText, kIdTextChars));
}

namespace {
// Waits up to ms unless cancelled first; true when cancelled.
bool PauseUnlessCancelled(DWORD ms, const std::function<bool()>& cancelled) {
  constexpr DWORD kSlice = 50;
  for (DWORD waited = 0; waited < ms; waited += kSlice) {
    if (cancelled()) return true;
    Sleep(kSlice);
  }
  return cancelled();
}
}  // namespace

void VideoDevice::RebindAfterRescan(const std::function<bool()>& cancelled) {
  // The broker signals a rescan only when it found a camera of its list; a round that ran on the
  // fallback after its bounded wait has no such word.
  const bool brokerFoundOne = RescannedSinceBind();
  bool bindPending = true;
  for (int attempt = 0; attempt < kReopenAttempts && !cancelled(); ++attempt) {
    // The first attempt binds anew (the old source is dead after a re-plug); a later one only
    // when that found nothing or could not look.
    if (bindPending || !HasSource()) {
      if (attempt > 0 && PauseUnlessCancelled(kRebindRetryMs, cancelled)) break;
      if (InitVideoDevice(cancelled) == kBindDeferred) {
        // Another process kept the bind lock: nothing was learned and nothing changed, so the
        // camera bound now streams on; look again.
        TraceLog(L"Re-bind: attempt %d could not look for the camera", attempt + 1);
        continue;
      }
      bindPending = false;
      if (!HasSource()) {
        // The broker found a camera of its list and names it: its key may have been hidden for a
        // moment (the broker's own scan, a process that bound without the bind lock), so look
        // again.
        if (cancelled() || !brokerFoundOne || !BrokerNamesCamera()) {
          TraceLog(L"Re-bind: no camera found (attempt %d, the broker %ls)", attempt + 1,
                   brokerFoundOne ? L"found one" : L"did not signal");
          break;
        }
        continue;
      }
    }
    // Without a connected capture pin there is no branch to build (a new object's bind).
    if (!BranchInUse()) break;
    if (ReopenDevice() == 0) break;
    TraceLog(L"Re-bind: attempt %d could not open the camera again", attempt + 1);
  }
  // Objects may have started or stopped while this ran, and their Run or Stop left the graph to
  // this.
  std::lock_guard<GraphMutex> graph(graphMutex_);
  if (AnyStreaming())
    RunGraph();
  else
    StopGraph();
}

void NotifyProcessDeviceChange() {
  std::lock_guard<std::recursive_mutex> m(ModuleMutex());
  if (g_pVD) g_pVD->HeardDeviceChange();
}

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

HRESULT VideoDevice::ApplyRegisterFile(LONG width) {
  GraphLock graph;
  if (!TryGraphLock(&graph, L"Register file")) return S_FALSE;
  ComPtr<IBaseFilter> source = Source();
  if (!kVgaBuild) return tandro::ApplyRegisterFile(source.Get(), registerFilePath, &RegisterFileApplied);
  CaptureFormat format{captureWidth, captureHeight, captureSubtype};
  HRESULT hr = ApplyVgaRegisterFiles(source.Get(), registerFilePath, format, &RegisterFileApplied);
  if (width == 320) ApplySizeRegisterFile(source.Get(), qvgaFilePath);
  if (width == 160) ApplySizeRegisterFile(source.Get(), qqvgaFilePath);
  return hr;
}

bool VideoDevice::BranchInUse() {
  std::lock_guard<GraphMutex> graph(graphMutex_);
  return !branchUsers_.empty();
}

void VideoDevice::PrepareRun() {
  if (!kVgaBuild) return;
  GraphLock graph;
  if (!TryGraphLock(&graph, L"Run")) return;
  ComPtr<IBaseFilter> source = Source();
  PrepareVgaRun(source.Get());
}

void VideoDevice::PowerDownSensor() {
  if (!kVgaBuild) return;
  std::lock_guard<GraphMutex> graph(graphMutex_);
  ComPtr<IBaseFilter> source = Source();
  if (!source) return;
  // The bound camera answers whether it is still there (a camera that has gone refuses the
  // sequence's first access, and then gets no other): no bind sequence runs inside Stop.
  tandro::PowerDownSensor(source.Get());
}

namespace {
const BrokerSlots& BuildSlots() { return kVgaBuild ? kTandro2Slots : kTandroSlots; }
// The broker's load went out before the graph lock was taken.
int LoadedAlready(PipeCommand) { return 1; }
}  // namespace

bool VideoDevice::LoadFromBroker() {
  if (!paramBlock_.Param()) return false;
  DefaultPipeSender(BuildSlots().load);
  return true;
}

void VideoDevice::RestoreLoadedProcAmpValues() {
  if (kVgaBuild)
    vga::RestoreProcAmpValues(controls, ProcessStoredControlValues(), paramBlock_.Param(),
                              LoadedAlready);
  else
    tandro::RestoreProcAmpValues(controls, ProcessStoredControlValues(), paramBlock_.Param(),
                                 LoadedAlready);
}

void VideoDevice::RestoreLoadedCameraControlValues() {
  if (kVgaBuild)
    vga::RestoreCameraControlValues(controls, ProcessStoredControlValues(), paramBlock_.Param(),
                                    LoadedAlready);
  else
    tandro::RestoreCameraControlValues(controls, ProcessStoredControlValues(),
                                       paramBlock_.Param(), LoadedAlready);
}

void VideoDevice::RestoreProcAmpValues() {
  LoadFromBroker();
  // A re-bind that holds the lock restores the values itself.
  GraphLock graph;
  if (!TryGraphLock(&graph, L"Restore")) return;
  RestoreLoadedProcAmpValues();
}

void VideoDevice::RestoreCameraControlValues() {
  LoadFromBroker();
  GraphLock graph;
  if (!TryGraphLock(&graph, L"Restore")) return;
  RestoreLoadedCameraControlValues();
}

void VideoDevice::LoadStoredValues() {
  tandro::LoadStoredValues(ProcessStoredControlValues(), paramBlock_.Param(), DefaultPipeSender,
                           BuildSlots());
}

void VideoDevice::SaveProcAmpValues() {
  tandro::SaveProcAmpValues(ProcessStoredControlValues(), paramBlock_.Param(), DefaultPipeSender,
                            BuildSlots());
}

void VideoDevice::SaveCameraControlValues() {
  tandro::SaveCameraControlValues(ProcessStoredControlValues(), paramBlock_.Param(),
                                  DefaultPipeSender, BuildSlots());
}

}  // namespace tandro

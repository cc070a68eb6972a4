/*
 * Locates one camera and drives it in a private DirectShow graph. The constructor opens the shared
 * parameter block, creates the graph and capture builder, then calls InitVideoDevice, which picks
 * the first video input device whose path holds both id texts. With a source held, format lists
 * come from IAMStreamConfig, and formats are applied by exact width, height and subtype. Each
 * render method stops the graph and drops old branches before wiring new renderers. Methods that
 * need a source look for one again when none is held.
 */
#include "video_device.h"

#include <uuids.h>

#include <cwchar>
#include <new>

#include "build_identity.h"
#include "file_search.h"
#include "format_list.h"
#include "grab_renderers.h"
#include "graph_helpers.h"
#include "module_folder.h"
#include "module_state.h"
#include "pipe_client.h"
#include "resource_ids.h"

namespace tandro {

using qel::dshow::ComPtr;

namespace {

// LoadStringW returns the number of characters it copied, at most 256 here; zero, when the string
// is absent, gives the fallback instead.
std::wstring ResourceString(UINT id, const wchar_t* fallback) {
  wchar_t buf[257] = {};
  int n = LoadStringW(OwnModuleHandle(), id, buf, 256);
  return n > 0 ? std::wstring(buf, static_cast<size_t>(n)) : std::wstring(fallback);
}

// Only a non-null BSTR is copied; a failed read or any other variant type gives an empty text.
// VariantClear then frees what Read allocated.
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

const VIDEOINFOHEADER* Vih(const AM_MEDIA_TYPE* mt) {
  return mt && HasVideoInfo(*mt) ? reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat) : nullptr;
}

}  // namespace

// The outputs are written only after all three steps succeed, and Detach hands both references to
// the caller.
HRESULT CreateCaptureGraph(IGraphBuilder** graph, ICaptureGraphBuilder2** builder) {
  if (!builder || !graph) return E_POINTER;
  ComPtr<ICaptureGraphBuilder2> b;
  HRESULT hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICaptureGraphBuilder2, b.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IGraphBuilder> g;
  hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.PutVoid());
  if (FAILED(hr)) return hr;
  hr = b->SetFiltergraph(g.Get());
  if (FAILED(hr)) return hr;
  *graph = g.Detach();
  *builder = b.Detach();
  return S_OK;
}

// Example: vid "ab12" and pid "cd34" match any path that contains both, in either order.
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

// The block is opened before ReadIdTexts reads it, and the builder exists before InitVideoDevice
// lists formats through it. Failures here go unreported, and later format and render calls search
// for a device again.
VideoDevice::VideoDevice() {
  moduleFolder = ModuleFolder(OwnModuleHandle());
  std::wstring part = ResourceString(IDS_REGISTER_FILE_PART, kRegisterFilePart);
  registerFilePath = moduleFolder.empty() ? std::wstring() : FindFileContaining(moduleFolder, part);
  paramBlock_.OpenSharedParamBlock();
  ReadIdTexts();
  CreateCaptureGraph(graph_.Put(), builder_.Put());
  InitVideoDevice();
}

// ClearVideoDevice runs while graph_ is still held, so the source leaves the graph before the
// graph is released; the shared block closes last.
VideoDevice::~VideoDevice() {
  ClearVideoDevice();
  softStillRenderer_.Reset();
  droppedFrames.Reset();
  ReferenceClock.Reset();
  builder_.Reset();
  graph_.Reset();
  paramBlock_.CloseSharedParamBlock();
}

void VideoDevice::ReadIdTexts() {
  QELRegistryToolParam* p = paramBlock_.Param();
  vidText = p ? BoundedText(p->VidText, kIdTextChars) : std::wstring();
  pidText = p ? BoundedText(p->PidText, kIdTextChars) : std::wstring();
}

// The raw renderer pointers live only through the graph, so they are cleared once their filters
// are removed.
void VideoDevice::RemoveBranches() {
  if (graph_ && source_) RemoveDownstreamFilters(graph_.Get(), source_.Get());
  grabRenderer_ = nullptr;
  stillRenderer_ = nullptr;
}

void VideoDevice::RemoveSourceFromGraph() {
  if (!graph_ || !source_) return;
  StopGraph();
  RemoveBranches();
  graph_->RemoveFilter(source_.Get());
}

// QueryFilterInfo adds a reference to the graph it reports, and that reference is released here.
// The reported graph is compared with graph_'s own IFilterGraph pointer; a source in no graph, or
// in another graph, goes to AddFilter.
HRESULT VideoDevice::AddSourceToGraph() {
  if (!graph_ || !source_) return E_FAIL;
  FILTER_INFO info = {};
  if (SUCCEEDED(source_->QueryFilterInfo(&info)) && info.pGraph) {
    bool ours = false;
    ComPtr<IFilterGraph> mine;
    graph_->QueryInterface(IID_IFilterGraph, mine.PutVoid());
    ours = info.pGraph == mine.Get();
    info.pGraph->Release();
    if (ours) return S_OK;
  }
  return graph_->AddFilter(source_.Get(), L"Capture Filter");
}

void VideoDevice::ClearVideoDevice() {
  StopGraph();
  // A source that goes is taken out of the private graph too, so a later bind never meets it there.
  RemoveSourceFromGraph();
  source_.Reset();
  captureFormats.clear();
  stillFormats.clear();
}

// CMD_IMPORT_REG goes out before the search and CMD_DEL_REG after it on every path. The texts are
// reread in between so the match uses the block's current values.
void VideoDevice::EnumerateVideoInputDevice(ComPtr<IBaseFilter>* out) {
  SendPipeCommand(CMD_IMPORT_REG);
  ReadIdTexts();
  ComPtr<ICreateDevEnum> devEnum;
  ComPtr<IEnumMoniker> monikers;
  if (SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_ICreateDevEnum, devEnum.PutVoid())) &&
      devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0) == S_OK &&
      monikers) {
    // A moniker that lacks a friendly name or device path, or fails the match, is skipped; the
    // first one that binds to a filter ends the search and sets deviceName.
    for (;;) {
      ComPtr<IMoniker> m;
      if (monikers->Next(1, m.Put(), nullptr) != S_OK) break;
      ComPtr<IPropertyBag> bag;
      if (FAILED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()))) continue;
      std::wstring name = BagText(bag.Get(), L"FriendlyName");
      if (name.empty()) continue;
      std::wstring path = BagText(bag.Get(), L"DevicePath");
      if (path.empty()) continue;
      if (!DevicePathMatches(path, vidText, pidText)) continue;
      ComPtr<IBaseFilter> f;
      if (SUCCEEDED(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, f.PutVoid())) && f) {
        deviceName = name;
        *out = std::move(f);
        break;
      }
    }
  }
  SendPipeCommand(CMD_DEL_REG);
}

// Returns 1 when no camera is found, else 0. source_ is set before the format lists and the
// still-pin check, which query it; stillFormats is derived from the capture list, so that list is
// built first.
int32_t VideoDevice::InitVideoDevice() {
  ClearVideoDevice();
  ComPtr<IBaseFilter> found;
  EnumerateVideoInputDevice(&found);
  if (!found) return 1;
  source_ = std::move(found);
  captureFormats = BuildFormatList(PIN_CATEGORY_CAPTURE);
  DetectStillPin();
  stillFormats = StillFormatsFrom(captureFormats);
  droppedFrames.Reset();
  if (builder_)
    builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source_.Get(), IID_IAMDroppedFrames,
                            droppedFrames.PutVoid());
  return 0;
}

// The size check guards the caps struct that GetStreamCaps fills for each index. Types that
// MakeFormatRecord rejects are skipped, every type is freed, and FilterForHost receives the
// restricted-host flag.
std::vector<FormatRecord> VideoDevice::BuildFormatList(const GUID& category) {
  std::vector<FormatRecord> none;
  if (!builder_ || !source_) return none;
  ComPtr<IAMStreamConfig> config;
  if (FAILED(builder_->FindInterface(&category, &MEDIATYPE_Video, source_.Get(), IID_IAMStreamConfig,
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
  return FilterForHost(records, g_restrictedHost != 0);
}

HRESULT VideoDevice::FindStillPin(ComPtr<IPin>* pin) {
  if (!builder_ || !source_) return E_FAIL;
  HRESULT hr = builder_->FindPin(source_.Get(), PINDIR_OUTPUT, &PIN_CATEGORY_STILL, nullptr, FALSE, 0,
                                 pin->Put());
  // Success without a pin counts as failure, so callers may use the pin whenever the result
  // succeeded.
  if (SUCCEEDED(hr) && !*pin) hr = E_FAIL;
  return hr;
}

void VideoDevice::DetectStillPin() {
  ComPtr<IPin> pin;
  HasStillPin = SUCCEEDED(FindStillPin(&pin)) ? 1 : 0;
}

// The values are stored even without a camera so that ReopenDevice can apply them later; 1 means
// no source could be found.
int32_t VideoDevice::SetCaptureFormat(LONG width, LONG height, int64_t interval, const GUID& subtype) {
  captureWidth = width;
  captureHeight = height;
  captureInterval = interval;
  captureSubtype = subtype;
  if (!source_) {
    InitVideoDevice();
    if (!source_) return 1;
  }
  ApplyFormat(width, height, subtype);
  return 0;
}

// Uses the first capability with exactly this width, height and subtype. biHeight keeps its sign,
// so 480 does not match -480. When nothing matches, the format is left unchanged.
void VideoDevice::ApplyFormat(LONG width, LONG height, const GUID& subtype) {
  if (!builder_ || !source_) return;
  ComPtr<IAMStreamConfig> config;
  if (FAILED(builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source_.Get(),
                                     IID_IAMStreamConfig, config.PutVoid())) ||
      !config)
    return;
  int count = 0, size = 0;
  if (FAILED(config->GetNumberOfCapabilities(&count, &size)) || size != sizeof(VIDEO_STREAM_CONFIG_CAPS))
    return;
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps = {};
    if (FAILED(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps))) || !mt) continue;
    const VIDEOINFOHEADER* v = Vih(mt);
    bool match = v && v->bmiHeader.biWidth == width && v->bmiHeader.biHeight == height && mt->subtype == subtype;
    if (match) {
      // The pin's type may carry a faster interval than this format allows (GetStreamCaps keeps the
      // previous type's); refused, the camera would stay at its old format, so keep it in range.
      int64_t interval = captureInterval;
      // A zero bound is ignored. With bounds 333333 and 666666, a stored 166666 becomes 333333.
      if (caps.MinFrameInterval > 0 && interval < caps.MinFrameInterval) interval = caps.MinFrameInterval;
      if (caps.MaxFrameInterval > 0 && interval > caps.MaxFrameInterval) interval = caps.MaxFrameInterval;
      reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame = interval;
      config->SetFormat(mt);
    }
    qel::dshow::DeleteMediaType(mt);
    if (match) return;
  }
}

// The renderer reports its construction result through hr; grabRenderer_ is set only once the
// graph accepts the filter.
HRESULT VideoDevice::AddCaptureRenderer(ComPtr<IBaseFilter>* renderer) {
  HRESULT hr = S_OK;
  auto* r = new (std::nothrow) CGrabRenderer(&hr);
  if (!r) return E_OUTOFMEMORY;
  ComPtr<IBaseFilter> f(static_cast<IBaseFilter*>(r));
  if (FAILED(hr)) return hr;
  hr = graph_->AddFilter(f.Get(), L"IMAGERENDERER");
  if (FAILED(hr)) return hr;
  grabRenderer_ = r;
  *renderer = std::move(f);
  return S_OK;
}

// Returns 1 without a camera. The still branch follows the capture branch and its result is not
// returned, so a camera with no still pin still gets a capture graph.
HRESULT VideoDevice::BuildCaptureGraph() {
  if (!source_) {
    InitVideoDevice();
    if (!source_) return 1;
  }
  if (!graph_ || !builder_) return E_FAIL;
  StopGraph();
  // A rebuild replaces the branches of an earlier build instead of adding beside them.
  RemoveBranches();
  HRESULT hr = AddSourceToGraph();
  if (FAILED(hr)) return hr;
  ComPtr<IBaseFilter> renderer;
  hr = AddCaptureRenderer(&renderer);
  if (FAILED(hr)) return hr;
  hr = builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source_.Get(), nullptr, renderer.Get());
  if (FAILED(hr)) return hr;
  BuildStillGraph();
  return hr;
}

// With no category or type given, RenderStream starts from the still pin itself and ends at the
// new still renderer.
HRESULT VideoDevice::BuildStillGraph() {
  if (!source_ || !graph_ || !builder_) return E_FAIL;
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
  stillRenderer_ = r;
  return builder_->RenderStream(nullptr, nullptr, pin.Get(), nullptr, f.Get());
}

HRESULT VideoDevice::SetStillFormat(LONG width, LONG height, const GUID& subtype) {
  stillWidth = width;
  stillHeight = height;
  stillSubtype = subtype;
  stillFormatChosen = 1;
  return SelectStillFormat(width, height, subtype);
}

// Works on the still pin's own IAMStreamConfig. Returns SetFormat's result for the first exact
// match, 1 on a caps size mismatch, and otherwise the last GetStreamCaps result.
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

// The selection's result is not checked; the still branch is rebuilt either way.
HRESULT VideoDevice::ReapplyStillFormat() {
  SelectStillFormat(stillWidth, stillHeight, stillSubtype);
  return BuildStillGraph();
}

// Unlike BuildCaptureGraph, this applies the format after the renderer is added and before
// RenderStream connects, and builds no still branch.
HRESULT VideoDevice::RenderCapture(LONG width, LONG height, const GUID& subtype) {
  captureWidth = width;
  captureHeight = height;
  captureSubtype = subtype;
  if (source_) {
    StopGraph();
    RemoveBranches();
  } else {
    InitVideoDevice();
    if (!source_) return 1;
  }
  HRESULT hr = AddSourceToGraph();
  if (FAILED(hr)) return hr;
  ComPtr<IBaseFilter> renderer;
  hr = AddCaptureRenderer(&renderer);
  if (FAILED(hr)) return hr;
  ApplyFormat(width, height, subtype);
  return builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source_.Get(), nullptr, renderer.Get());
}

// Needs an existing source and does not search for one. Each call replaces softStillRenderer_,
// which this object also holds; 1 stands for any creation or add failure.
HRESULT VideoDevice::RenderSoftwareStill(LONG width, LONG height, const GUID& subtype) {
  if (!source_ || !graph_ || !builder_) return 1;
  StopGraph();
  RemoveBranches();
  HRESULT hr = AddSourceToGraph();
  if (FAILED(hr)) return hr;
  HRESULT created = S_OK;
  auto* r = new (std::nothrow) ImageRenderer(&created);
  if (!r) return 1;
  softStillRenderer_ = ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(r));
  if (FAILED(created) || FAILED(graph_->AddFilter(softStillRenderer_.Get(), L"IMAGERENDERER"))) return 1;
  ApplyFormat(width, height, subtype);
  return builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source_.Get(), nullptr,
                                softStillRenderer_.Get());
}

// Rebuilds with the stored capture format, reapplies a chosen still format, then runs the graph;
// any step that fails before the run returns 1.
int32_t VideoDevice::ReopenDevice() {
  if (source_) {
    StopGraph();
    RemoveBranches();
  } else {
    InitVideoDevice();
  }
  if (!source_) return 1;
  if (FAILED(AddSourceToGraph())) return 1;
  ComPtr<IBaseFilter> renderer;
  if (FAILED(AddCaptureRenderer(&renderer))) return 1;
  ApplyFormat(captureWidth, captureHeight, captureSubtype);
  HRESULT hr =
      builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source_.Get(), nullptr, renderer.Get());
  if (FAILED(hr)) return 1;
  if (stillFormatChosen == 1) ReapplyStillFormat();
  RunGraph();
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

// Sets the trigger flag on the still pin to ask for one still frame; without IAMVideoControl or a
// still pin, nothing happens.
void VideoDevice::TriggerHardwareStill() {
  if (!source_) return;
  ComPtr<IAMVideoControl> control;
  if (FAILED(source_->QueryInterface(IID_IAMVideoControl, control.PutVoid())) || !control) return;
  ComPtr<IPin> pin;
  if (FAILED(FindStillPin(&pin))) return;
  control->SetMode(pin.Get(), VideoControlFlag_Trigger);
}

}  // namespace tandro

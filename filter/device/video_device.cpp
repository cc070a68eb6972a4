// The physical camera device: its private graph, what it tells of the bound camera, its lifetime.
#include "video_device.h"

#include <gdiplus.h>

#include "build_identity.h"
#include "file_search.h"
#include "grab_renderers.h"
#include "graph_helpers.h"
#include "hand_over.h"
#include "module_folder.h"
#include "module_state.h"
#include "resource_ids.h"

namespace tandro {

using qel::dshow::ComPtr;

namespace {

std::wstring ResourceString(UINT id, const wchar_t* fallback) {
  wchar_t buf[257] = {};
  int n = LoadStringW(OwnModuleHandle(), id, buf, 256);
  return n > 0 ? std::wstring(buf, static_cast<size_t>(n)) : std::wstring(fallback);
}

}  // namespace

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

}  // namespace tandro

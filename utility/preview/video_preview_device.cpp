/*
 * Builds and tears down one video device's DirectShow graph. The graph holds the chosen video
 * filter and an optional audio filter, a preview chain into a grab renderer, and a still chain
 * through a sample grabber into a null renderer, whose samples go to the still callback.
 * BuildDesiredGraph is the full rebuild: it ends recording, keeps the renderer's settings, stops
 * the timer, releases everything, then lists the devices and formats again and rebuilds from the
 * stored indexes. A format change either sets the format on a free pin or takes the connected
 * chain down and renders it again. The captureDialogUp_, rebuilding_ and abandoned_ flags refuse a
 * rebuild that a message handler reaches while a dialog, a timer wait or another rebuild lets
 * messages through.
 */
#include "video_preview_device.h"

#include <olectl.h>
#include <uuids.h>

#include <new>

#include "grab_renderer.h"
#include "graph_helpers.h"
#include "qedit_ids.h"
#include "trace_log.h"
#include "video_state.h"

namespace qel::utility {

using qel::dshow::ComPtr;

namespace {

const VIDEOINFOHEADER* Vih(const AM_MEDIA_TYPE* mt) {
  return mt ? qel::dshow::VideoInfo(*mt) : nullptr;
}

}  // namespace

// Removes the chain on the video filter's output pin of the category. It returns false when that
// pin is missing or unconnected, which callers take as a free pin.
bool VideoPreviewDevice::TakeDownChain(const GUID& category) {
  ComPtr<IPin> pin, peer;
  if (!builder_ || !videoFilter_ ||
      FAILED(builder_->FindPin(videoFilter_, PINDIR_OUTPUT, &category, nullptr, FALSE, 0,
                               pin.Put())) ||
      !pin || FAILED(pin->ConnectedTo(peer.Put())) || !peer)
    return false;
  PIN_INFO info{};
  if (FAILED(peer->QueryPinInfo(&info)) || !info.pFilter) return false;
  ComPtr<IBaseFilter> downstream = ComPtr<IBaseFilter>::Attach(info.pFilter);
  RemoveDownstreamFilters(graph_.Get(), downstream.Get());
  // Both ends are disconnected so the pin is free for SetFormat.
  graph_->Disconnect(peer.Get());
  graph_->Disconnect(pin.Get());
  // The renderer is not removed here. ApplyPreviewFormat puts it back into the graph when
  // RemoveDownstreamFilters took it out.
  if (downstream.Get() != rendererFilter_.Get()) graph_->RemoveFilter(downstream.Get());
  return true;
}

VideoPreviewDevice::VideoPreviewDevice(HWND window, int32_t width, int32_t height)
    : currentWidth_(width), currentHeight_(height), window_(window) {}

// The timer is stopped first, inside a LibraryModalScope as in BuildDesiredGraph, before the graph
// it would stop is released.
VideoPreviewDevice::~VideoPreviewDevice() {
  {
    LibraryModalScope modal;
    timer_.Stop();
  }
  StopGraph();
  DetachFilters();
  ReleaseGraph();
}

// Only stores the indexes, which take effect at the next BuildDesiredGraph.
void VideoPreviewDevice::SetIndexes(int32_t video, int32_t audio, int32_t previewFormat,
                                    int32_t stillFormat) {
  videoIndex_ = video;
  audioIndex_ = audio;
  previewFormatIndex_ = previewFormat;
  stillFormatIndex_ = stillFormat;
}

// From here RunGraph does nothing and BuildDesiredGraph refuses, so no graph of this object starts
// again.
void VideoPreviewDevice::Abandon() {
  abandoned_ = true;
  StopGraph();
}

void VideoPreviewDevice::EndRecordingNow() {
  if (!graph_ || !builder_) return;
  // The capture stream stops at once; the file ends with the graph's stop.
  REFERENCE_TIME never = MAXLONGLONG;
  const HRESULT hr =
      builder_->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, &never, nullptr, 0, 0);
  if (SUCCEEDED(hr)) return;
  TraceLog(L"EndRecordingNow: the capture stream did not stop, hr=0x%x; the graph stops",
           static_cast<unsigned>(hr));
  StopGraph();
}

bool VideoPreviewDevice::KeepStopOfRecording() {
  const uint32_t serial = CurrentRecording();
  // A serial of 0 means nothing records.
  if (serial == 0) return false;
  if (!KeepStop(serial)) return false;
  EndRecordingNow();
  TraceLog(L"QEL_StopCapture: kept until the outermost export returns; the recording ends now");
  return true;
}

void VideoPreviewDevice::RunGraph() {
  if (!graph_ || abandoned_) return;
  ComPtr<IMediaControl> control;
  if (SUCCEEDED(graph_.As(&control))) control->Run();
}

void VideoPreviewDevice::StopGraph() {
  if (!graph_) return;
  ComPtr<IMediaControl> control;
  if (SUCCEEDED(graph_.As(&control))) control->Stop();
}

int32_t VideoPreviewDevice::BuildDesiredGraph() {
  // From a message handler while the capture's dialog or another rebuild lets messages through:
  // the graph is theirs until they return.
  if (captureDialogUp_ || rebuilding_ || abandoned_) {
    TraceLog(L"BuildDesiredGraph: refused while a capture starts or a rebuild is under way");
    return VFW_E_WRONG_STATE;
  }
  // This guard sets rebuilding_ for the whole build and clears it on every return, early failures
  // included.
  struct Rebuilding {
    bool& flag;
    explicit Rebuilding(bool& f) : flag(f) { flag = true; }
    ~Rebuilding() { flag = false; }
  } rebuilding(rebuilding_);
  // The graph that recorded goes.
  EndRecording();
  // The renderer's settings are saved before it is released, and AddPreviewRenderer applies them
  // to the new one. Without a renderer the previously kept values stay.
  if (renderer_) {
    kept_.valid = true;
    kept_.mirror = renderer_->MirrorMode();
    kept_.format = renderer_->SnapshotFormat();
    kept_.upscale = renderer_->UpscaleType();
    kept_.popUpDisabled = renderer_->PopUpDisabled();
    kept_.countFrames = renderer_->FrameRateCounting();
    kept_.lastSnapshot = renderer_->LastSnapshotFileName();
  }
  StopGraph();
  {
    // The wait for the timer thread handles the messages sent to this thread meanwhile.
    LibraryModalScope modal;
    timer_.Stop();
  }
  DetachFilters();
  ReleaseGraph();
  // Replaced or destroyed from a message handled while the timer thread was waited for.
  if (abandoned_) return VFW_E_WRONG_STATE;

  // Fills the graph_ and builder_ released just above with new ones.
  HRESULT hr = CreateCaptureGraph(graph_.Put(), builder_.Put());
  if (FAILED(hr)) return hr;

  videoDevices_ = ListCaptureDevices(CLSID_VideoInputDeviceCategory);
  audioDevices_ = ListCaptureDevices(CLSID_AudioInputDeviceCategory);
  // A result of 1 rather than an HRESULT marks an unusable video index, and callers then skip
  // running the graph. The new graph stays, empty.
  if (videoIndex_ < 0 || static_cast<size_t>(videoIndex_) >= videoDevices_.filters.size() ||
      !videoDevices_.filters[static_cast<size_t>(videoIndex_)])
    return 1;
  // A borrowed pointer whose reference stays in videoDevices_.filters. ReleaseGraph clears the
  // pointer together with that list.
  videoFilter_ = videoDevices_.filters[static_cast<size_t>(videoIndex_)].Get();
  // An audio index outside the list means no audio device.
  audioFilter_ = audioIndex_ >= 0 && static_cast<size_t>(audioIndex_) < audioDevices_.filters.size()
                     ? audioDevices_.filters[static_cast<size_t>(audioIndex_)].Get()
                     : nullptr;

  // The still list first: the index given names one of its entries.
  stillFormats_ = ListFormats(builder_.Get(), videoFilter_, PIN_CATEGORY_STILL, &largestStill_);
  // The still pin is not connected yet, so the format is set on the free pin and kept in
  // stillType_ for BuildStillGraph. The rebuild path is not taken, and would be refused anyway
  // while rebuilding_ is set.
  SelectStillFormatByIndex(stillFormatIndex_);

  hr = graph_->AddFilter(videoFilter_, L"Capture Filter");
  if (FAILED(hr)) return hr;
  hr = AddPreviewRenderer();
  if (FAILED(hr)) return hr;

  previewFormats_ =
      ListFormats(builder_.Get(), videoFilter_, PIN_CATEGORY_CAPTURE, &largestPreview_);
  // The preview chain is not rendered yet, so TakeDownChain finds nothing and the format is set
  // directly on the free capture pin, updating the current size.
  SelectPreviewFormatByIndex(previewFormatIndex_);

  hr = builder_->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, videoFilter_, nullptr,
                              rendererFilter_.Get());
  if (FAILED(hr)) {
    TraceLog(L"BuildDesiredGraph:RenderStream Failed! hr=0x%x\n", static_cast<unsigned>(hr));
    return hr;
  }

  // A failed still chain fails the build while the preview chain stays rendered, and CreateAndRun
  // still runs it. The still list is then cleared, so the exports report no still formats.
  hr = BuildStillGraph();
  if (SUCCEEDED(hr)) {
    // The list is taken again with the chain connected, and largestStill_ follows it.
    stillFormats_ = ListFormats(builder_.Get(), videoFilter_, PIN_CATEGORY_STILL, &largestStill_);
  } else {
    stillFormats_.clear();
    largestStill_ = {};
  }
  return hr;
}

HRESULT VideoPreviewDevice::AddPreviewRenderer() {
  HRESULT hr = S_OK;
  // nothrow new turns an allocation failure into E_OUTOFMEMORY. The constructor reports its own
  // failure through hr.
  auto* renderer = new (std::nothrow) CGrabRenderer(window_, &hr);
  if (!renderer) return E_OUTOFMEMORY;
  ComPtr<IBaseFilter> filter;
  // The first reference is ours; a renderer that failed to construct goes with it.
  renderer->NonDelegatingQueryInterface(IID_IBaseFilter, filter.PutVoid());
  if (!filter) return E_NOINTERFACE;
  if (FAILED(hr)) return hr;
  hr = graph_->AddFilter(filter.Get(), L"IMAGERENDERER");
  if (FAILED(hr)) return hr;
  // renderer_ is a plain pointer to the object that rendererFilter_ keeps alive, and DetachFilters
  // and ReleaseGraph clear the two together.
  rendererFilter_ = filter;
  renderer_ = renderer;
  // kept_ becomes valid at the first rebuild that found a renderer. The first build of a new
  // object leaves the renderer's own settings.
  if (kept_.valid) {
    renderer->SetMirrorMode(kept_.mirror);
    renderer->SetSnapshotFormat(kept_.format);
    renderer->SetUpscaleType(kept_.upscale);
    renderer->SetPopUpDisabled(kept_.popUpDisabled);
    renderer->SetFrameRateCounting(kept_.countFrames);
    renderer->SetLastSnapshotFileName(kept_.lastSnapshot);
  }
  return S_OK;
}

// The out pointer is set only once the filter is in the graph, so a caller has nothing to remove
// after a failure.
HRESULT VideoPreviewDevice::AddFilterByClsid(const CLSID& clsid, const wchar_t* name,
                                             ComPtr<IBaseFilter>* out) {
  ComPtr<IBaseFilter> filter;
  HRESULT hr =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid());
  if (FAILED(hr)) return hr;
  hr = graph_->AddFilter(filter.Get(), name);
  if (FAILED(hr)) return hr;
  *out = filter;
  return S_OK;
}

HRESULT VideoPreviewDevice::BuildStillGraph() {
  if (!videoFilter_) return E_FAIL;
  ComPtr<IPin> stillPin;
  HRESULT hr = builder_->FindPin(videoFilter_, PINDIR_OUTPUT, &PIN_CATEGORY_STILL, nullptr, FALSE,
                                 0, stillPin.Put());
  if (FAILED(hr)) return hr;
  if (!stillPin) return E_FAIL;

  ComPtr<IBaseFilter> grabberFilter;
  hr = AddFilterByClsid(qel::dshow::kClsidSampleGrabber, L"Sample Grabber", &grabberFilter);
  if (FAILED(hr)) return hr;
  ComPtr<ISampleGrabber> grabber;
  if (FAILED(grabberFilter.As(&grabber))) {
    graph_->RemoveFilter(grabberFilter.Get());
    return E_NOINTERFACE;
  }
  grabber->SetOneShot(FALSE);
  grabber->SetBufferSamples(TRUE);
  // Mode 1 routes each buffered sample to still_'s buffer callback.
  grabber->SetCallback(&still_, 1);

  ComPtr<IBaseFilter> nullRenderer;
  hr = AddFilterByClsid(qel::dshow::kClsidNullRenderer, L"Null Renderer", &nullRenderer);
  if (FAILED(hr)) {
    graph_->RemoveFilter(grabberFilter.Get());
    return hr;
  }
  // The grabber takes the still type stored by SelectStillFormatByIndex when there is one.
  // Otherwise it takes any video type, since only the major type is given.
  if (stillType_.Valid()) {
    grabber->SetMediaType(stillType_.Get());
  } else {
    AM_MEDIA_TYPE video{};
    video.majortype = MEDIATYPE_Video;
    grabber->SetMediaType(&video);
  }
  hr = builder_->RenderStream(nullptr, nullptr, stillPin.Get(), grabberFilter.Get(),
                              nullRenderer.Get());
  if (FAILED(hr)) {
    graph_->RemoveFilter(grabberFilter.Get());
    graph_->RemoveFilter(nullRenderer.Get());
    return hr;
  }
  AM_MEDIA_TYPE connected{};
  // The still callback gets the type actually connected, not the one requested. This call's result
  // is returned as the build's result.
  hr = grabber->GetConnectedMediaType(&connected);
  if (SUCCEEDED(hr)) {
    still_.SetStillFormat(&connected);
    qel::dshow::FreeMediaType(connected);
  }
  return hr;
}

// Returns the pin's stream config and its capability count, or null with a count of 0. It applies
// the record-size test ListFormats applies, so capsIndex values from the lists are valid for it.
ComPtr<IAMStreamConfig> VideoPreviewDevice::PinConfig(const GUID& category, int* count) const {
  *count = 0;
  ComPtr<IAMStreamConfig> config;
  if (!builder_ || !videoFilter_) return config;
  if (FAILED(builder_->FindInterface(&category, &MEDIATYPE_Video, videoFilter_, IID_IAMStreamConfig,
                                     config.PutVoid())))
    return {};
  int size = 0;
  if (!config || FAILED(config->GetNumberOfCapabilities(count, &size)) ||
      size != sizeof(VIDEO_STREAM_CONFIG_CAPS)) {
    *count = 0;
    return {};
  }
  return config;
}

HRESULT VideoPreviewDevice::SetPreviewCapability(IAMStreamConfig* config, int capsIndex,
                                                 bool updateCurrent) {
  VIDEO_STREAM_CONFIG_CAPS caps;
  AM_MEDIA_TYPE* mt = nullptr;
  HRESULT hr = config->GetStreamCaps(capsIndex, &mt, reinterpret_cast<BYTE*>(&caps));
  // GetStreamCaps succeeding without a type counts as E_FAIL.
  if (FAILED(hr) || !mt) return FAILED(hr) ? hr : E_FAIL;
  const VIDEOINFOHEADER* vih = Vih(mt);
  if (!vih) {
    qel::dshow::DeleteMediaType(mt);
    return VFW_E_INVALIDMEDIATYPE;
  }
  if (updateCurrent)
    TraceLog(L"idx=%d, imageW = %d, imageH = %d", capsIndex, vih->bmiHeader.biWidth,
             vih->bmiHeader.biHeight);
  hr = ApplyPreviewFormat(config, mt);
  if (SUCCEEDED(hr)) {
    if (updateCurrent) {
      currentWidth_ = vih->bmiHeader.biWidth;
      currentHeight_ = vih->bmiHeader.biHeight;
    }
    // Assigned before mt is deleted. ShowVideoCapturePinPropertyPageDlg sets this type back on the
    // pin before it shows the page.
    previewType_ = *mt;
  }
  qel::dshow::DeleteMediaType(mt);
  return hr;
}

HRESULT VideoPreviewDevice::ApplyPreviewFormat(IAMStreamConfig* config, AM_MEDIA_TYPE* mt) {
  // A connected preview chain (through the builder's tee) does not follow a new format: it is
  // taken down, the format set on the free pin, and the chain rendered again into the renderer.
  if (!TakeDownChain(PIN_CATEGORY_CAPTURE)) return config->SetFormat(mt);
  // A capture's file chain went with it.
  EndRecording();
  HRESULT hr = config->SetFormat(mt);
  if (rendererFilter_) {
    // RemoveDownstreamFilters took the renderer out of the graph; our reference kept it.
    FILTER_INFO fi{};
    rendererFilter_->QueryFilterInfo(&fi);
    // QueryFilterInfo adds a reference to pGraph, which is released at once. Only whether a graph
    // is there matters.
    const bool inGraph = fi.pGraph != nullptr;
    if (fi.pGraph) fi.pGraph->Release();
    if (!inGraph) graph_->AddFilter(rendererFilter_.Get(), L"IMAGERENDERER");
    const HRESULT rendered = builder_->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video,
                                                    videoFilter_, nullptr, rendererFilter_.Get());
    if (FAILED(rendered)) {
      TraceLog(L"BuildDesiredGraph:RenderStream Failed! hr=0x%x\n",
               static_cast<unsigned>(rendered));
      // A failed SetFormat is returned ahead of a failed render. A render failure is returned only
      // when the format was set.
      if (SUCCEEDED(hr)) hr = rendered;
    }
  }
  return hr;
}

HRESULT VideoPreviewDevice::SelectPreviewFormatByIndex(int32_t index) {
  // The index is stored even when it is out of range or cannot be applied, so the next rebuild
  // selects it again.
  previewFormatIndex_ = index;
  if (index < 0 || static_cast<size_t>(index) >= previewFormats_.size()) return S_FALSE;
  int count = 0;
  ComPtr<IAMStreamConfig> config = PinConfig(PIN_CATEGORY_CAPTURE, &count);
  if (!config) return S_FALSE;
  // The list position is mapped to the capability index. If capabilities 0 and 2 were listed,
  // entry 1 sets capability 2.
  return SetPreviewCapability(config.Get(), previewFormats_[static_cast<size_t>(index)].capsIndex,
                              true);
}

HRESULT VideoPreviewDevice::SelectPreviewFormatBySize(int32_t width, int32_t height) {
  // The first entry of that exact size wins, whatever its subtype. With YUY2 and MJPG both at
  // 640×480, the one listed first is applied.
  for (const FormatEntry& entry : previewFormats_) {
    if (entry.width != width || entry.height != height) continue;
    int count = 0;
    ComPtr<IAMStreamConfig> config = PinConfig(PIN_CATEGORY_CAPTURE, &count);
    if (!config) return S_FALSE;
    return SetPreviewCapability(config.Get(), entry.capsIndex, false);
  }
  return S_FALSE;
}

bool VideoPreviewDevice::HasPreviewFormatOfSize(int32_t width, int32_t height) const {
  for (const FormatEntry& entry : previewFormats_)
    if (entry.width == width && entry.height == height) return true;
  return false;
}

HRESULT VideoPreviewDevice::SelectStillFormatByIndex(int32_t index) {
  // Stored first, so a rebuild selects it even when this call stops early.
  stillFormatIndex_ = index;
  if (!builder_ || !videoFilter_) return S_FALSE;
  ComPtr<IPin> stillPin;
  if (FAILED(builder_->FindPin(videoFilter_, PINDIR_OUTPUT, &PIN_CATEGORY_STILL, nullptr, FALSE, 0,
                               stillPin.Put())) ||
      !stillPin)
    return S_FALSE;
  // The pin is looked up before the range check, so without a still pin only the index is stored.
  if (index < 0 || static_cast<size_t>(index) >= stillFormats_.size()) return S_FALSE;
  ComPtr<IPin> peer;
  if (SUCCEEDED(stillPin->ConnectedTo(peer.Put())) && peer) {
    // A still chain rebuilt in place does not stream again here; the whole graph is built anew
    // with the new index, as a capture's rebuild does, the renderer's settings kept.
    const int32_t built = BuildDesiredGraph();
    // A result of 1 from the rebuild (no video device) becomes E_FAIL, because 1 would read as the
    // success code S_FALSE. Other results pass through.
    return built == 1 ? E_FAIL : static_cast<HRESULT>(built);
  }
  int count = 0;
  ComPtr<IAMStreamConfig> config = PinConfig(PIN_CATEGORY_STILL, &count);
  if (!config) return S_FALSE;
  VIDEO_STREAM_CONFIG_CAPS caps;
  AM_MEDIA_TYPE* mt = nullptr;
  HRESULT hr = config->GetStreamCaps(stillFormats_[static_cast<size_t>(index)].capsIndex, &mt,
                                     reinterpret_cast<BYTE*>(&caps));
  if (FAILED(hr) || !mt) return FAILED(hr) ? hr : E_FAIL;
  hr = config->SetFormat(mt);
  // stillType_ is what BuildStillGraph gives the grabber at the next build.
  if (SUCCEEDED(hr)) stillType_ = *mt;
  qel::dshow::DeleteMediaType(mt);
  return hr;
}

// Returns the preview entry matching the pin's format after the page closes. It returns -1 without
// a filter or stream config, and the list size when nothing matches.
int32_t VideoPreviewDevice::ShowVideoCapturePinPropertyPageDlg() {
  if (!videoFilter_) return -1;
  int count = 0;
  ComPtr<IAMStreamConfig> config = PinConfig(PIN_CATEGORY_CAPTURE, &count);
  if (!config) {
    LibraryModalScope modal;
    MessageBoxW(nullptr, L"ShowVideoCapturePinPropertyPageDlg FAILED", nullptr, MB_OK);
    return -1;
  }
  // The pin is set to the last applied preview format first, so the page opens on it.
  if (previewType_.Valid()) config->SetFormat(previewType_.Get());
  ComPtr<ISpecifyPropertyPages> pages;
  if (SUCCEEDED(config.As(&pages))) {
    CAUUID list{};
    if (SUCCEEDED(pages->GetPages(&list))) {
      IUnknown* objects[] = {config.Get()};
      LibraryModalScope modal;
      OleCreatePropertyFrame(window_, 30, 30, nullptr, 1, objects, list.cElems, list.pElems, 0, 0,
                             nullptr);
      // GetPages allocates the page list with the COM task allocator, so it is freed here.
      CoTaskMemFree(list.pElems);
    }
  }
  AM_MEDIA_TYPE* now = nullptr;
  if (FAILED(config->GetFormat(&now)) || !now) return static_cast<int32_t>(previewFormats_.size());
  const VIDEOINFOHEADER* vih = Vih(now);
  int32_t found = static_cast<int32_t>(previewFormats_.size());
  for (size_t i = 0; vih && i < previewFormats_.size(); ++i) {
    const FormatEntry& e = previewFormats_[i];
    // A match needs the subtype and the size. Entries that differ only in frame rate resolve to
    // the first one.
    if (e.subtype == now->subtype && e.width == vih->bmiHeader.biWidth &&
        e.height == vih->bmiHeader.biHeight) {
      found = static_cast<int32_t>(i);
      break;
    }
  }
  qel::dshow::DeleteMediaType(now);
  return found;
}

void VideoPreviewDevice::ShowVideoFilterPropertyFrame() {
  if (!videoFilter_) return;
  // The frame holds its own references to the filter's pages.
  LibraryModalScope modal;
  ShowFilterPropertyFrame(GetDesktopWindow(), videoFilter_);
}

void VideoPreviewDevice::ShowAudioFilterPropertyFrame() {
  if (!audioFilter_) return;
  LibraryModalScope modal;
  ShowFilterPropertyFrame(GetDesktopWindow(), audioFilter_);
}

// Removes what hangs downstream of both capture filters and drops the renderer. The capture
// filters and the graph stay until ReleaseGraph.
void VideoPreviewDevice::DetachFilters() {
  if (videoFilter_) RemoveDownstreamFilters(graph_.Get(), videoFilter_);
  if (audioFilter_) RemoveDownstreamFilters(graph_.Get(), audioFilter_);
  renderer_ = nullptr;
  rendererFilter_.Reset();
}

void VideoPreviewDevice::ReleaseGraph() {
  // The capture filters leave the graph before their last references go.
  if (graph_) {
    if (videoFilter_) graph_->RemoveFilter(videoFilter_);
    if (audioFilter_) graph_->RemoveFilter(audioFilter_);
  }
  renderer_ = nullptr;
  rendererFilter_.Reset();
  // The borrowed filter pointers are cleared before the device lists that hold their references.
  videoFilter_ = nullptr;
  audioFilter_ = nullptr;
  videoDevices_ = {};
  audioDevices_ = {};
  previewFormats_.clear();
  stillFormats_.clear();
  largestPreview_ = {};
  largestStill_ = {};
  builder_.Reset();
  graph_.Reset();
  stillType_.Clear();
  previewType_.Clear();
}

}  // namespace qel::utility

// The preview device's capture: a fresh preview graph extended by the file chain of the stored
// kind, started once the user confirmed, and the timer of a timed capture.
#include <windows.h>

#include "allocate_capture_file.h"
#include "capture_chain.h"
#include "capture_file_name.h"
#include "capture_stream.h"
#include "press_ok_dlg.h"
#include "trace_log.h"
#include "video_preview_device.h"
#include "video_state.h"

namespace qel::utility {

int32_t VideoPreviewDevice::StartCapture() {
  if (captureDialogUp_ || rebuilding_ || abandoned_) {
    TraceLog(L"StartCapture: refused while a capture starts or a rebuild is under way");
    return VFW_E_WRONG_STATE;
  }
  const int32_t built = BuildDesiredGraph();
  if (built == 1) return 1;
  if (built == VFW_E_WRONG_STATE) return built;
  // A rebuild that could not even make the graph leaves nothing to extend.
  if (!graph_ || !builder_ || !videoFilter_) return 1;
  // The capture's own references: whatever a message handler does while the dialog is up, the
  // graph and builder this capture works on stay until it is done with them.
  qel::dshow::ComPtr<IGraphBuilder> graph = graph_;
  qel::dshow::ComPtr<ICaptureGraphBuilder2> builder = builder_;
  qel::dshow::ComPtr<IFilterGraph> filterGraph;
  if (SUCCEEDED(graph.As(&filterGraph))) filterGraph->SetDefaultSyncSource();

  CaptureChainSources sources;
  sources.graph = graph.Get();
  sources.builder = builder.Get();
  sources.video = videoFilter_;
  sources.audio = audioFilter_;
  sources.withAudio = capture_.withAudio != 0;

  std::wstring file;
  HRESULT chain = S_OK;
  if (capture_.kind == 0 || capture_.kind == 1) {
    const CaptureFileKind kind = capture_.kind == 0 ? CaptureFileKind::kAvi : CaptureFileKind::kAsf;
    file = LibraryCaptureFileNamer().Choose(kind, capture_.fileName, MyVideosFolder());
    chain = kind == CaptureFileKind::kAvi
                ? BuildAviCaptureChain(sources, file)
                : BuildAsfCaptureChain(sources, file, currentWidth_, currentHeight_,
                                       PreviewMediaType());
  }
  // Nothing would record: the failure is reported rather than a capture that writes no file, and
  // the preview runs again on a graph without the chain's remains.
  if (FAILED(chain)) {
    TraceLog(L"StartCapture: the capture chain failed, hr=0x%x", static_cast<unsigned>(chain));
    StopGraph();
    graph.Reset();
    builder.Reset();
    if (BuildDesiredGraph() != 1) RunGraph();
    if (!file.empty()) DeleteFileW(file.c_str());
    return chain;
  }

  captureDialogUp_ = true;
  int started = 0;
  {
    LibraryModalScope modal;
    started = StartCaptureStream(graph.Get(), builder.Get(), CaptureResourceModule(),
                                 CaptureDialogOwner(window_), [this] { return !abandoned_; });
  }
  captureDialogUp_ = false;
  if (!started) {
    // The file chain lets go of the file only with the graph: the preview is built again (or,
    // for an abandoned object, the graph released) before the file is deleted.
    graph.Reset();
    builder.Reset();
    if (abandoned_) {
      DetachFilters();
      ReleaseGraph();
    } else if (BuildDesiredGraph() != 1) {
      RunGraph();
    }
    if (!file.empty()) DeleteFileW(file.c_str());
    return 1;
  }
  BeginRecording();
  // A stop that the done callback asks for runs here, on the program's thread, where the graph
  // was built and from where the timer thread can be waited for.
  if (capture_.seconds > 0)
    timer_.Start(capture_.seconds, capture_.doneCallback, [this] { StopFromRelay(); });
  return 0;
}

void VideoPreviewDevice::StopFromRelay() {
  for (;;) {
    VideoCallScope call;
    if (!call.Admitted()) {
      // Another thread's export holds the graph: kept for its return.
      if (KeepStop(CurrentRecording())) return;
      continue;  // it has returned meanwhile
    }
    // Dispatched inside a dialog or pause of an export of this thread, whose graph it is until it
    // returns: the recording ends now, the rebuild waits for that return.
    if (call.Nested()) {
      if (!KeepStopOfRecording()) TraceLog(L"QEL_StopCapture: nothing records any more");
      return;
    }
    if (BuildDesiredGraph() != 1) RunGraph();
    return;
  }
}

HRESULT VideoPreviewDevice::AllocateCaptureFile(const std::wstring& path, int32_t megabytes) {
  return qel::utility::AllocateCaptureFile(&builder_, &capture_.fileName,
                                           &LibraryCaptureFileNamer(), path, megabytes);
}

}  // namespace qel::utility

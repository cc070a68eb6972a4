// The library's one video object: a capture graph on a chosen video capture device (and a chosen
// audio device for captures) that previews into the program's window through CGrabRenderer, with
// the device's still pin connected through the system's Sample Grabber (StillCap as its callback)
// into a Null Renderer. It keeps the device and format lists the video exports report.
//
// Threading: every operation runs on the program's thread, which has COM initialised; the
// renderer draws on the graph's streaming thread and StillCap runs on the still chain's. The graph
// is stopped around every format change.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture_timer.h"
#include "com_ptr.h"
#include "device_list.h"
#include "format_entry.h"
#include "media_type.h"
#include "still_cap.h"

namespace qel::utility {

class CGrabRenderer;

// The capture settings the capture exports store on the object.
struct CaptureSettings {
  int32_t kind = 0;
  int32_t withAudio = 1;
  std::wstring fileName;
  int32_t seconds = 0;
  CaptureDoneCallback doneCallback = nullptr;
};

class VideoPreviewDevice {
 public:
  // The window is the program's; it is drawn into but not owned. width and height are the current
  // size until a preview format is selected.
  VideoPreviewDevice(HWND window, int32_t width, int32_t height);
  ~VideoPreviewDevice();
  VideoPreviewDevice(const VideoPreviewDevice&) = delete;
  VideoPreviewDevice& operator=(const VideoPreviewDevice&) = delete;

  void SetIndexes(int32_t video, int32_t audio, int32_t previewFormat, int32_t stillFormat);

  // (Re)builds the whole graph; a rebuilt graph's renderer keeps the earlier renderer's settings.
  // 1 when there is no usable video device (no device, or the index
  // outside the list, or a device that did not bind); otherwise an HRESULT: S_OK, the preview
  // chain's failure, or the still chain's failure (the preview chain then stands).
  // VFW_E_WRONG_STATE, nothing changed, while the capture's dialog is up, while a rebuild is
  // under way (asked for again from a message handled during its wait) and once abandoned.
  int32_t BuildDesiredGraph();
  void RunGraph();
  void StopGraph();

  // A capture with the stored settings on a freshly built graph, started once the user confirmed.
  // 0 recording (kind 0 or 1) or the graph running without a file (other kinds); 1 when there is
  // no usable video device, the stream could not start or the object was abandoned while the
  // dialog was up; the video chain's HRESULT when its file chain could not be built (the preview
  // then runs again); VFW_E_WRONG_STATE while another capture's dialog or a rebuild is under way.
  // A failed start deletes the chosen file. The capture holds its own references to the graph
  // and the builder.
  int32_t StartCapture();
  // Ends the running capture's recording without touching the graph's filters: its capture stream
  // stops (the graph stops where the pins have no stream control). The file ends with the graph.
  void EndRecordingNow();
  // Inside another export of this thread (a handler in its dialog or pause): the stop of the
  // capture that records is kept for the outermost export's return, and its recording ends now.
  // False when nothing records, or when no other export runs (the caller stops it now).
  bool KeepStopOfRecording();
  // True while the capture's dialog is up, and while a rebuild is under way.
  bool CaptureDialogUp() const { return captureDialogUp_; }
  bool Rebuilding() const { return rebuilding_; }
  // Replaced or destroyed while an export still works on it: its graph stops, and nothing builds
  // or runs it again; deleted when the outermost export returns (video_state.h).
  void Abandon();
  bool Abandoned() const { return abandoned_; }
  // Preallocates the capture file, which later captures write to (QEL_SetCaptureFile).
  HRESULT AllocateCaptureFile(const std::wstring& path, int32_t megabytes);
  CaptureTimer& Timer() { return timer_; }

  // Index selection works on the lists: the entry's capability is set on the pin. The stored index
  // changes in any case; the current size and the media type copies only when SetFormat succeeds.
  // A still format change on a built graph rebuilds the graph (left stopped).
  // S_OK, S_FALSE when the index names no entry, or SetFormat's failure.
  HRESULT SelectPreviewFormatByIndex(int32_t index);
  // The first capability of the size; changes neither the index nor the current size.
  HRESULT SelectPreviewFormatBySize(int32_t width, int32_t height);
  bool HasPreviewFormatOfSize(int32_t width, int32_t height) const;
  HRESULT SelectStillFormatByIndex(int32_t index);

  // Shows the capture pin's page in a modal frame over the preview window; returns the list index
  // of the format set afterwards, the list size when the list lacks it, or -1 when the page cannot
  // be shown at all.
  int32_t ShowVideoCapturePinPropertyPageDlg();
  void ShowVideoFilterPropertyFrame();
  void ShowAudioFilterPropertyFrame();

  void DetachFilters();
  void ReleaseGraph();

  // Reports.
  const std::vector<std::wstring>& VideoDeviceNames() const { return videoDevices_.names; }
  const std::vector<std::wstring>& AudioDeviceNames() const { return audioDevices_.names; }
  const std::vector<FormatEntry>& PreviewFormats() const { return previewFormats_; }
  const std::vector<FormatEntry>& StillFormats() const { return stillFormats_; }
  LargestSize LargestPreviewSize() const { return largestPreview_; }
  LargestSize LargestStillSize() const { return largestStill_; }
  int32_t CurrentWidth() const { return currentWidth_; }
  int32_t CurrentHeight() const { return currentHeight_; }
  int32_t PreviewFormatIndex() const { return previewFormatIndex_; }
  int32_t StillFormatIndex() const { return stillFormatIndex_; }
  HWND PreviewWindow() const { return window_; }

  IGraphBuilder* Graph() const { return graph_.Get(); }
  ICaptureGraphBuilder2* Builder() const { return builder_.Get(); }
  IBaseFilter* VideoFilter() const { return videoFilter_; }
  IBaseFilter* AudioFilter() const { return audioFilter_; }
  // The preview renderer while it is in the graph; null otherwise.
  CGrabRenderer* Renderer() const { return renderer_; }
  StillCap* StillCallback() { return &still_; }
  // The still media type last selected; null when none.
  const AM_MEDIA_TYPE* StillMediaType() const {
    return stillType_.Valid() ? stillType_.Get() : nullptr;
  }
  const AM_MEDIA_TYPE* PreviewMediaType() const {
    return previewType_.Valid() ? previewType_.Get() : nullptr;
  }
  CaptureSettings& Capture() { return capture_; }

 private:
  // The stop that the done callback handed to this thread (the timer's relay window).
  void StopFromRelay();
  HRESULT AddPreviewRenderer();
  HRESULT BuildStillGraph();
  // The capture pin's IAMStreamConfig and its capability count; null when it has none or its
  // records are not VIDEO_STREAM_CONFIG_CAPS.
  qel::dshow::ComPtr<IAMStreamConfig> PinConfig(const GUID& category, int* count) const;
  // Disconnects the pin of the category and takes every filter downstream of it out of the graph
  // (the renderer stays held); false when the pin is not connected.
  bool TakeDownChain(const GUID& category);
  // SetFormat on the capture pin, taking the preview chain down and up again when it is connected.
  HRESULT ApplyPreviewFormat(IAMStreamConfig* config, AM_MEDIA_TYPE* mt);
  HRESULT SetPreviewCapability(IAMStreamConfig* config, int capsIndex, bool updateCurrent);
  HRESULT AddFilterByClsid(const CLSID& clsid, const wchar_t* name,
                           qel::dshow::ComPtr<IBaseFilter>* out);

  qel::dshow::MediaType stillType_;
  qel::dshow::MediaType previewType_;
  qel::dshow::ComPtr<IGraphBuilder> graph_;
  qel::dshow::ComPtr<ICaptureGraphBuilder2> builder_;
  IBaseFilter* videoFilter_ = nullptr;  // an entry of videoDevices_.filters
  IBaseFilter* audioFilter_ = nullptr;  // an entry of audioDevices_.filters, or null
  StillCap still_;
  LargestSize largestPreview_, largestStill_;
  int32_t currentWidth_, currentHeight_;
  HWND window_;
  int32_t videoIndex_ = 0, audioIndex_ = 0, previewFormatIndex_ = 0, stillFormatIndex_ = 0;
  CaptureSettings capture_;
  CaptureTimer timer_;
  bool captureDialogUp_ = false;
  bool rebuilding_ = false;
  bool abandoned_ = false;
  // The renderer's settings, carried over to the renderer of a rebuilt graph.
  struct RendererSettings {
    bool valid = false;
    int32_t mirror = 0, format = 1, upscale = 0, popUpDisabled = 0, countFrames = 0;
    std::wstring lastSnapshot;
  } kept_;
  // Held with a reference of our own, so the pointer stays valid until the renderer leaves.
  qel::dshow::ComPtr<IBaseFilter> rendererFilter_;
  CGrabRenderer* renderer_ = nullptr;
  std::vector<FormatEntry> previewFormats_, stillFormats_;
  DeviceList videoDevices_, audioDevices_;
};

}  // namespace qel::utility

// The filter module's one link to the physical camera: finds it while the settings broker lets it
// be seen, keeps its capture filter in a private graph, lists its formats for the pins, applies
// the negotiated formats and builds the branches into the grab renderers.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdint>
#include <string>
#include <vector>

#include "com_ptr.h"
#include "format_record.h"
#include "shared_param_block.h"

namespace tandro {

class CGrabRenderer;
class CGrabRendererStill;
class ImageRenderer;

// Creates the capture graph builder and a filter graph bound to it.
HRESULT CreateCaptureGraph(IGraphBuilder** graph, ICaptureGraphBuilder2** builder);

// Whether a device path holds both texts (plain, case-sensitive). Texts that are empty or "0000"
// name no camera and match nothing.
bool DevicePathMatches(const std::wstring& devicePath, const std::wstring& vid, const std::wstring& pid);
// A text field of the shared block: at most its size minus one characters, stopping at a NUL.
std::wstring BoundedText(const wchar_t* field, size_t chars);

class VideoDevice {
 public:
  VideoDevice();
  ~VideoDevice();
  VideoDevice(const VideoDevice&) = delete;
  VideoDevice& operator=(const VideoDevice&) = delete;

  int32_t InitVideoDevice();
  void ClearVideoDevice();
  void EnumerateVideoInputDevice(qel::dshow::ComPtr<IBaseFilter>* out);
  std::vector<FormatRecord> BuildFormatList(const GUID& category);
  void DetectStillPin();
  int32_t SetCaptureFormat(LONG width, LONG height, int64_t interval, const GUID& subtype);
  void ApplyFormat(LONG width, LONG height, const GUID& subtype);
  HRESULT BuildCaptureGraph();
  HRESULT BuildStillGraph();
  HRESULT SetStillFormat(LONG width, LONG height, const GUID& subtype);
  HRESULT SelectStillFormat(LONG width, LONG height, const GUID& subtype);
  HRESULT ReapplyStillFormat();
  HRESULT RenderCapture(LONG width, LONG height, const GUID& subtype);
  HRESULT RenderSoftwareStill(LONG width, LONG height, const GUID& subtype);
  int32_t ReopenDevice();
  void RunGraph();
  void StopGraph();
  void TriggerHardwareStill();
  // The physical capture filter leaves the private graph (the capture pin's disconnection).
  void RemoveSourceFromGraph();

  bool HasSource() const { return static_cast<bool>(source_); }
  IBaseFilter* Source() const { return source_.Get(); }
  IGraphBuilder* Graph() const { return graph_.Get(); }

  // Read by the pins and the pages.
  int32_t HasStillPin = 0;
  int64_t captureInterval = 0;
  qel::dshow::ComPtr<IReferenceClock> ReferenceClock;
  std::vector<FormatRecord> captureFormats;
  std::vector<FormatRecord> stillFormats;
  LONG captureWidth = 0, captureHeight = 0;
  GUID captureSubtype = GUID_NULL;
  LONG stillWidth = 0, stillHeight = 0;
  GUID stillSubtype = GUID_NULL;
  std::wstring deviceName;
  std::wstring moduleFolder;
  std::wstring registerFilePath;
  int32_t stillFormatChosen = 0;
  qel::dshow::ComPtr<IAMDroppedFrames> droppedFrames;
  std::wstring vidText, pidText;
  // The physical pin's dropped-frame figures, refreshed by the capture pin's queries.
  long physicalDropped = 0, physicalNotDropped = 0, averageFrameSize = 0;

 private:
  // Adds the source to the private graph unless it is in it already.
  HRESULT AddSourceToGraph();
  // Removes every filter downstream of the source (the source stays).
  void RemoveBranches();
  HRESULT FindStillPin(qel::dshow::ComPtr<IPin>* pin);
  HRESULT AddCaptureRenderer(qel::dshow::ComPtr<IBaseFilter>* renderer);
  void ReadIdTexts();

  qel::dshow::ComPtr<IGraphBuilder> graph_;
  qel::dshow::ComPtr<ICaptureGraphBuilder2> builder_;
  qel::dshow::ComPtr<IBaseFilter> source_;
  CGrabRenderer* grabRenderer_ = nullptr;          // held by the graph
  CGrabRendererStill* stillRenderer_ = nullptr;    // held by the graph
  qel::dshow::ComPtr<IBaseFilter> softStillRenderer_;
  SharedParamBlock paramBlock_;
};

}  // namespace tandro

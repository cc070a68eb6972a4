// The filter module's one link to the physical camera: finds it while the settings broker lets it
// be seen, keeps its capture filter in a private graph, lists its formats for the pins, applies
// the negotiated formats and builds the branches into the grab renderers.
//
// One object serves every filter object of the process. The physical camera gives one format at a
// time, so the capture branch is shared: the first capture pin that connects builds it at its
// format, later pins at that format join it, and a pin that asks for another format while the
// branch is in use is refused (kCameraInUse). The branch is torn down when its last pin leaves, and
// the private graph stops when the last running filter object stops.
//
// Threads: graph operations (binding, building, running, stopping) are serialised by one lock,
// which may be held while the private graph stops; the lists, the source, the clock and the branch
// record are guarded by a second lock that is only held for short reads and writes, never across a
// wait, so the pins' streaming threads can read them at any time.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "com_ptr.h"
#include "device_controls.h"
#include "format_record.h"
#include "graph_mutex.h"
#include "rescan_sequence.h"
#include "rescan_worker.h"
#include "shared_param_block.h"

namespace tandro {

class CGrabRenderer;
class CGrabRendererStill;

// What a pin gets when the camera is in use at another format by another filter object.
inline constexpr HRESULT kCameraInUse = HRESULT_FROM_WIN32(ERROR_BUSY);

// Whether a device path holds both texts (plain, case-sensitive). Texts that are empty or "0000"
// name no camera and match nothing.
bool DevicePathMatches(const std::wstring& devicePath, const std::wstring& vid, const std::wstring& pid);
// A text field of the shared block: at most its size minus one characters, stopping at a NUL.
std::wstring BoundedText(const wchar_t* field, size_t chars);

// Size and subtype of a video format.
struct VideoFormat {
  LONG width = 0, height = 0;
  GUID subtype = GUID_NULL;
  bool operator==(const VideoFormat& o) const {
    return width == o.width && height == o.height && subtype == o.subtype;
  }
  bool operator!=(const VideoFormat& o) const { return !(*this == o); }
};

// What a bind sequence came to. A bind that could not take the bind lock in time, or whose broker
// did not answer the request to show the camera, has not looked: it says nothing about the camera.
enum class BindLook { Found, NotFound, CouldNotLook };
// InitVideoDevice's result when its bind could not look.
inline constexpr int32_t kBindDeferred = 2;

// How long a wait on an application's thread (Run, Stop, a disconnection, a release) waits for the
// graph lock that a re-bind or another thread's graph operation holds.
inline constexpr DWORD kStopWaitMs = 3000;
// How long a re-bind that found no camera, while the broker's list names one, waits before it
// looks again.
inline constexpr DWORD kRebindRetryMs = 500;

// Owned through a shared pointer: a re-bind under way holds the device too, so the last filter
// object's release abandons it instead of waiting it out; the device then goes with the re-bind.
class VideoDevice : public std::enable_shared_from_this<VideoDevice> {
 public:
  VideoDevice();
  ~VideoDevice();
  VideoDevice(const VideoDevice&) = delete;
  VideoDevice& operator=(const VideoDevice&) = delete;

  // Binds the camera again: the bind sequence (no graph lock held for it), then the new source in
  // place of the old one. 0 bound, 1 none found, or the bind was cancelled (nothing changed then),
  // kBindDeferred when the bind could not look (nothing changed: the source kept, if any).
  int32_t InitVideoDevice(const std::function<bool()>& cancelled = {});
  // A new filter object's bind, when no camera is bound: one that could not look is tried again
  // on the rescan worker, so the object is not left without a camera.
  void BindForNewObject();
  void ClearVideoDevice();
  // The bind sequence: the camera as it is listed, or else shown by the broker, listed and hidden
  // again; under the bind lock of every process. Never called under the graph lock.
  BindLook EnumerateVideoInputDevice(qel::dshow::ComPtr<IBaseFilter>* out);
  std::vector<FormatRecord> BuildFormatList(const GUID& category);
  void DetectStillPin();
  // The capture format that `pin` asks for. 0 when it is set on the camera (or the camera runs at
  // it for other pins already), 1 when no camera is bound, kCameraInUse when other pins use the
  // camera at another format (nothing changes then).
  // A camera that refuses the format fails it (with a trace line) and nothing is recorded.
  HRESULT SetCaptureFormat(const void* pin, LONG width, LONG height, int64_t interval, const GUID& subtype);
  // Whether SetCaptureFormat would let `pin` have the format: kCameraInUse when other pins use the
  // branch at another one. Changes nothing.
  HRESULT CanSetCaptureFormat(const void* pin, const VideoFormat& format);
  // The format on the camera's capture pin, at the interval kept within the format's range; the
  // camera's refusal, or VFW_E_INVALIDMEDIATYPE when it offers no such format.
  HRESULT ApplyFormat(const VideoFormat& format, int64_t interval);
  // The capture branch for `pin`: built when it does not exist, joined when it does at the chosen
  // format. A failed build leaves nothing behind in the private graph.
  HRESULT BuildCaptureGraph(const void* pin);
  // `pin` leaves the capture branch; the last one takes the branch and the source out of the graph.
  // Waits for the graph lock at most kStopWaitMs; after that the thread holding the lock carries
  // the departure out before it releases the lock.
  void ReleaseCaptureBranch(const void* pin);
  HRESULT BuildStillGraph();
  HRESULT SetStillFormat(LONG width, LONG height, const GUID& subtype);
  HRESULT SelectStillFormat(LONG width, LONG height, const GUID& subtype);
  HRESULT ReapplyStillFormat();
  HRESULT RenderCapture(LONG width, LONG height, const GUID& subtype);
  int32_t ReopenDevice();
  void RunGraph();
  void StopGraph();
  // A filter object starts or stops streaming: the private graph runs while any object does. A
  // start readies the controller, runs the graph, writes the register file for `captureWidth` and
  // restores the stored settings, all under one wait of at most kStopWaitMs for the graph lock
  // (the broker's loads go before it); it binds the camera again (on the rescan worker) when the
  // broker rescanned since it was last looked for, or when the connected pins have no branch. A
  // stop by the last object tells the rescan worker to quit first and waits for the graph lock at
  // most kStopWaitMs. Past either wait the thread holding the lock does the start's or the stop's
  // work before it releases the lock. The graph is stopped only while no object streams, looked
  // at again right before it is stopped.
  void StartStreaming(const void* filter, LONG captureWidth);
  void StopStreaming(const void* filter);
  // A watcher heard a device change or a resume.
  void HeardDeviceChange();
  // The last filter object goes: a re-bind under way stops at its next step, in the background.
  void Abandon();
  // Whether the shared block's VID and PID texts name a camera (the broker found one of its list).
  bool BrokerNamesCamera();
  // The rescan worker's binding: the camera again, then the private graph as the pins had it.
  void RebindAfterRescan(const std::function<bool()>& cancelled);
  // Whether the broker finished a rescan since the camera was last looked for.
  bool RescannedSinceBind() const;
  HRESULT TriggerHardwareStill();
  // The register file, once per camera power-up; the result of the register file's write. The
  // VGA build: the "_VGA" file or the wake sequence, then the "_QVGA" file when captureWidth is
  // 320 or the "_QQVGA" file when it is 160.
  HRESULT ApplyRegisterFile(LONG captureWidth);
  // Before the private graph runs for a filter object (the VGA build readies the controller).
  void PrepareRun();
  // The VGA build's sensor power-down, when the bound camera is still there (the camera itself
  // answers that, by taking or refusing the first access); nothing otherwise.
  void PowerDownSensor();
  // The stored image settings and camera controls, from the broker to the bound camera.
  void RestoreProcAmpValues();
  void RestoreCameraControlValues();
  // Both groups' values from the INI into the remembered values that are still unknown.
  void LoadStoredValues();
  // One group's remembered values, through the broker into the INI file.
  void SaveProcAmpValues();
  void SaveCameraControlValues();

  bool HasSource() const;
  qel::dshow::ComPtr<IBaseFilter> Source() const;
  IGraphBuilder* Graph() const { return graph_.Get(); }
  bool HasStillPin() const;
  std::vector<FormatRecord> CaptureFormats() const;
  // The frame interval a capture format is offered and selected with; an index outside the list
  // changes nothing.
  void SetCaptureFormatInterval(size_t index, int64_t interval);
  std::vector<FormatRecord> StillFormats() const;
  std::wstring DeviceName() const;
  // The format the capture branch's renderer is connected with (format may be null); false when
  // there is no branch.
  bool CaptureBranchFormat(VideoFormat* format) const;
  // The system reference clock that the capture pins fall back on when their graph has none;
  // created when the first capture pin connects, released when the last one leaves.
  HRESULT ClockTime(REFERENCE_TIME* now) const;
  // The physical capture pin's dropped and not-dropped counts and average frame size; false when
  // the camera gives none.
  bool PhysicalDroppedFrames(long* dropped, long* notDropped, long* averageSize) const;

  // The capture branch's format and rate: read by the pins and the pages; written only under the
  // graph lock, by the pin that sets the branch's format while no other pin uses it.
  int64_t captureInterval = 0;
  LONG captureWidth = 0, captureHeight = 0;
  GUID captureSubtype = GUID_NULL;
  LONG stillWidth = 0, stillHeight = 0;
  GUID stillSubtype = GUID_NULL;
  std::wstring moduleFolder;
  // The register file (the VGA build's "_VGA" file) and the VGA build's 320 and 160 pixel files.
  std::wstring registerFilePath, qvgaFilePath, qqvgaFilePath;
  int32_t stillFormatChosen = 0;
  std::wstring vidText, pidText;
  // 1 when the last register file write of this process wrote the file.
  int32_t RegisterFileApplied = 0;
  // The camera's image properties and controls; bound to the source while one is.
  DeviceControls controls;

 private:
  // Adds the source to the private graph unless it is in it already.
  HRESULT AddSourceToGraph();
  // Removes every filter downstream of the source (the source stays).
  void RemoveBranches();
  // Takes the source out of the private graph with everything behind it.
  void RemoveSourceFromGraph();
  HRESULT FindStillPin(qel::dshow::ComPtr<IPin>* pin);
  HRESULT AddCaptureRenderer(qel::dshow::ComPtr<IBaseFilter>* renderer);
  // The capture branch from the source into a new grab renderer at the chosen capture format. A
  // failure takes out whatever the attempt added.
  HRESULT RenderCaptureBranch();
  void ReadIdTexts();
  // InitVideoDevice's work; with `replace` false a camera that another thread bound meanwhile is
  // kept.
  int32_t Bind(const std::function<bool()>& cancelled, bool replace);
  // Whether a connected capture pin uses the capture branch.
  bool BranchInUse();
  // The broker's load of the stored values into the shared block; false without the block.
  bool LoadFromBroker();
  // The stored values in the shared block, to the bound camera (no broker round trip).
  void RestoreLoadedProcAmpValues();
  void RestoreLoadedCameraControlValues();
  // Lists the video devices and binds the first whose path holds the camera's texts; false when
  // none is listed.
  bool BindListedCamera(qel::dshow::ComPtr<IBaseFilter>* out);
  void SetRenderer(CGrabRenderer* capture, CGrabRendererStill* still);

  qel::dshow::ComPtr<IGraphBuilder> graph_;
  qel::dshow::ComPtr<ICaptureGraphBuilder2> builder_;
  SharedParamBlock paramBlock_;

  bool AnyStreaming() const;
  using GraphLock = std::unique_lock<GraphMutex>;
  // The graph lock as an application's thread takes it: at most kStopWaitMs (at once when this
  // thread holds it already).
  bool TryGraphLock(GraphLock* lock, const wchar_t* what);
  // Under the graph lock: `pin` leaves the branch; `filter`'s Run, unless it stopped meanwhile;
  // the last object's Stop.
  void LeaveCaptureBranch(const void* pin);
  void RunUnderLock(const void* filter, LONG captureWidth);
  void StopUnderLock();

  GraphMutex graphMutex_;
  mutable std::mutex stateMutex_;
  // Guarded by stateMutex_.
  qel::dshow::ComPtr<IBaseFilter> source_;
  CGrabRenderer* grabRenderer_ = nullptr;        // held by the graph
  CGrabRendererStill* stillRenderer_ = nullptr;  // held by the graph
  qel::dshow::ComPtr<IAMDroppedFrames> droppedFrames_;
  qel::dshow::ComPtr<IReferenceClock> referenceClock_;
  std::vector<FormatRecord> captureFormats_;
  std::vector<FormatRecord> stillFormats_;
  int32_t hasStillPin_ = 0;
  std::wstring deviceName_;
  std::set<const void*> streaming_;
  // Guarded by graphMutex_.
  std::set<const void*> branchUsers_;
  VideoFormat branchFormat_;
  // The broker's rescan count, and its value when the camera was last looked for.
  RescanSequence rescan_;
  std::atomic<uint32_t> boundSequence_{0};
  // Declared last, so it ends before anything it uses goes.
  RescanWorker worker_;
};

// A watcher's message for the process's device, when there is one.
void NotifyProcessDeviceChange();

}  // namespace tandro

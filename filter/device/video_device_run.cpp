// The private graph's run state as the filter objects start and stop, and the camera's set-up at
// a start: the register files, the sensor's power and the stored settings.
#include "video_device.h"

#include <chrono>

#include "build_identity.h"
#include "pipe_client.h"
#include "register_access.h"
#include "stored_controls.h"
#include "trace_log.h"
#include "vga_register_files.h"
#include "vga_setters.h"

namespace tandro {

using qel::dshow::ComPtr;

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

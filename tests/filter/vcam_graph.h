// An application's graph on the virtual camera, built in the calling process: a new virtual camera
// object whose capture pin (and still pin, when asked) each feed a Sample Grabber into a Null
// Renderer, with a log of every frame the grabbers see. Used by the graph tests and by the host
// probe program, so it does not depend on the test framework.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "com_ptr.h"
#include "sample_log.h"
#include "unique_handle.h"

namespace vcam_e2e {

using qel::dshow::ComPtr;

// The virtual camera's class.
inline constexpr CLSID kClsidVirtualCamera = {
    0xadcf9e5f, 0xb7cb, 0x43ed, {0x80, 0x03, 0x21, 0xfa, 0x8e, 0x98, 0xd1, 0xe5}};
// The VGA build's virtual camera class.
inline constexpr CLSID kClsidVgaCamera = {
    0x5543fabc, 0xb4b2, 0x4408, {0x8d, 0xfa, 0x92, 0x09, 0xd5, 0x1b, 0x9a, 0xa9}};

// The grabbers' callback: records each frame with the counter read back from its picture.
using FrameLog = qel::sim::SampleLog;
using FrameRecord = qel::sim::SampleRecord;

// Ends the process with a message when a call it guards does not return in time, so a hang is
// reported as a failure of the program rather than held until an outer time-out.
class HangGuard {
 public:
  HangGuard(DWORD ms, const char* what);
  ~HangGuard();
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  UniqueHandle m_done;
  std::thread m_thread;
};

inline constexpr DWORD kStateChangeLimitMs = 20000;

class CameraGraph {
 public:
  CameraGraph() = default;
  ~CameraGraph();
  CameraGraph(const CameraGraph&) = delete;
  CameraGraph& operator=(const CameraGraph&) = delete;

  // A filter graph with a new virtual camera object in it (the 3 MP build's unless another class
  // is named).
  HRESULT Create(const CLSID& clsid = kClsidVirtualCamera);
  // Chooses the capture pin's format through its IAMStreamConfig: the capability of that size and
  // subtype.
  HRESULT SetCaptureFormat(int width, int height, const GUID& subtype);
  // The same on the still pin.
  HRESULT SetStillFormat(int width, int height);
  HRESULT ConnectCapture(FrameLog* log);
  HRESULT ConnectStill(FrameLog* log);
  // IMediaControl, each waiting (bounded) until the graph reached the state.
  HRESULT Run();
  HRESULT Pause();
  HRESULT Stop();
  // IAMVideoControl as the still pin answers it, SetMode with the trigger flag.
  HRESULT TriggerStill();
  // The same through the filter object's own IAMVideoControl (a filter without a still pin).
  HRESULT TriggerStillOnFilter();
  // Stops the graph, takes every filter out of it and lets the graph and the camera go.
  void Destroy();

  IBaseFilter* Camera() const { return m_camera.Get(); }
  IGraphBuilder* Graph() const { return m_graph.Get(); }
  ComPtr<IPin> CapturePin() const;
  ComPtr<IPin> StillPin() const;

 private:
  HRESULT ConnectBranch(IPin* out, FrameLog* log, ComPtr<IBaseFilter>* grabber, ComPtr<IBaseFilter>* sink,
                        const wchar_t* suffix);
  HRESULT WaitState(HRESULT hr, FILTER_STATE want);

  ComPtr<IGraphBuilder> m_graph;
  ComPtr<IMediaControl> m_control;
  ComPtr<IBaseFilter> m_camera;
  ComPtr<IBaseFilter> m_captureGrabber, m_captureSink, m_stillGrabber, m_stillSink;
};

// The pin of a filter with that name, or null.
ComPtr<IPin> FindPin(IBaseFilter* filter, const wchar_t* name);

}  // namespace vcam_e2e

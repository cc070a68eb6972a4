// An application's graph on the virtual camera, built in the calling process: a new virtual camera
// object whose capture pin (and still pin, when asked) each feed a Sample Grabber into a Null
// Renderer, with a log of every frame the grabbers see. Used by the graph tests and by the host
// probe program, so it does not depend on the test framework.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com_ptr.h"
#include "unique_handle.h"

namespace vcam_e2e {

using qel::dshow::ComPtr;

// The virtual camera's class.
inline constexpr CLSID kClsidVirtualCamera = {
    0xadcf9e5f, 0xb7cb, 0x43ed, {0x80, 0x03, 0x21, 0xfa, 0x8e, 0x98, 0xd1, 0xe5}};

// What the baseline MJPEG frames of the simulated camera look like: SOI, a SOF0 of the given size,
// the entropy-coded data and EOI. Any other shape is a frame the virtual camera should not pass.
bool IsBaselineJpegOfSize(const uint8_t* data, long length, int width, int height);

struct FrameRecord {
  uint32_t counter = 0;  // the simulated camera's frame (or still) counter carried in the frame
  bool timed = false;
  REFERENCE_TIME start = 0, stop = 0;
  bool mediaTimed = false;
  LONGLONG mediaStart = 0, mediaStop = 0;
  long length = 0;
  bool syncPoint = false;
  bool goodJpeg = false;  // MJPEG frames only
  DWORD arrivedMs = 0;    // GetTickCount when the grabber saw it
};

// The grabbers' callback: records each frame with the counter read back from its picture.
class FrameLog final : public ISampleGrabberCB {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  // The log lives with the test and outlives the graph.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SampleCB(double time, IMediaSample* sample) override;
  STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

  void SetFormat(const AM_MEDIA_TYPE& mt);
  std::vector<FrameRecord> Frames();
  size_t Count();
  // Waits until at least n frames arrived; false when they did not within ms.
  bool WaitForCount(size_t n, DWORD ms);
  void Clear();
  GUID Subtype();
  int Width();
  int Height();

 private:
  std::mutex m_lock;
  std::vector<FrameRecord> m_frames;
  GUID m_subtype = GUID_NULL;
  int m_width = 0, m_height = 0;
};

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

  // A filter graph with a new virtual camera object in it.
  HRESULT Create();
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

/*
 * Builds and drives a capture graph in the calling process. Create puts a camera object into a new
 * filter graph, and the other methods use that graph. SetCaptureFormat and SetStillFormat pick a
 * capability through IAMStreamConfig. ConnectCapture and ConnectStill then run a pin through a
 * Sample Grabber into a Null Renderer, with the FrameLog as the grabber's callback. Run, Pause and
 * Stop wait for the requested state under a HangGuard, and Destroy, also called by the destructor,
 * stops the graph and removes every filter before releasing it.
 */
#include "vcam_graph.h"

#include <uuids.h>

#include <cstdio>

#include "media_type.h"
#include "qedit_ids.h"
#include "simcamera_support.h"

namespace vcam_e2e {

using qel::dshow::kClsidNullRenderer;
using qel::dshow::kClsidSampleGrabber;

// ---- HangGuard ----

HangGuard::HangGuard(DWORD ms, const char* what) : m_done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  // The thread copies the raw handle rather than using m_done. The event is manual-reset, so once
  // the destructor sets it, the wait returns WAIT_OBJECT_0 and the thread ends without a message.
  HANDLE done = m_done.Get();
  m_thread = std::thread([done, ms, what] {
    if (WaitForSingleObject(done, ms) == WAIT_OBJECT_0) return;
    std::fprintf(stderr, "HANG: %s did not return within %lu ms\n", what, static_cast<unsigned long>(ms));
    std::fflush(stderr);
    std::fflush(stdout);
    // Both streams are flushed first so the message is not lost when the process ends with exit
    // code 3.
    TerminateProcess(GetCurrentProcess(), 3);
  });
}

HangGuard::~HangGuard() {
  // Setting the event before the join lets the thread return at once; without it, the join would
  // last the full time-out and then end the process.
  SetEvent(m_done.Get());
  m_thread.join();
}

// ---- CameraGraph ----

ComPtr<IPin> FindPin(IBaseFilter* filter, const wchar_t* name) {
  ComPtr<IPin> pin;
  if (filter) filter->FindPin(name, pin.Put());
  return pin;
}

namespace {
ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION want) {
  ComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(pins.Put()))) return {};
  for (;;) {
    ComPtr<IPin> p;
    // Next gives S_FALSE past the last pin, so a filter with no pin of that direction yields null.
    if (pins->Next(1, p.Put(), nullptr) != S_OK) return {};
    PIN_DIRECTION dir;
    if (SUCCEEDED(p->QueryDirection(&dir)) && dir == want) return p;
  }
}

HRESULT ChooseFormat(IPin* pin, int width, int height, const GUID* subtype) {
  ComPtr<IAMStreamConfig> config;
  if (!pin) return E_POINTER;
  HRESULT hr = pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid());
  if (FAILED(hr)) return hr;
  int count = 0, size = 0;
  hr = config->GetNumberOfCapabilities(&count, &size);
  if (FAILED(hr)) return hr;
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    // A capability that fails or comes without a type is skipped, and a type returned alongside a
    // failure is still freed.
    if (config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)) != S_OK || !mt) {
      if (mt) qel::dshow::DeleteMediaType(mt);
      continue;
    }
    const VIDEOINFOHEADER* v = qel::dshow::VideoInfo(*mt);
    // A null subtype, as the still pin passes, matches any subtype. Width and height are compared
    // exactly as stored, sign included.
    bool match = v && v->bmiHeader.biWidth == width && v->bmiHeader.biHeight == height &&
                 (!subtype || mt->subtype == *subtype);
    if (match) hr = config->SetFormat(mt);
    qel::dshow::DeleteMediaType(mt);
    // The first match decides: SetFormat's result is returned even when it failed, and later
    // capabilities of the same size are not tried.
    if (match) return hr;
  }
  return VFW_E_NO_ACCEPTABLE_TYPES;
}
}  // namespace

CameraGraph::~CameraGraph() { Destroy(); }

HRESULT CameraGraph::Create(const CLSID& clsid) {
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                m_graph.PutVoid());
  if (SUCCEEDED(hr)) hr = m_graph->QueryInterface(IID_IMediaControl, m_control.PutVoid());
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, m_camera.PutVoid());
  if (SUCCEEDED(hr)) hr = m_graph->AddFilter(m_camera.Get(), L"Varo 3MP Camera");
  return hr;
}

ComPtr<IPin> CameraGraph::CapturePin() const { return FindPin(m_camera.Get(), L"Capture"); }
ComPtr<IPin> CameraGraph::StillPin() const { return FindPin(m_camera.Get(), L"Still"); }

HRESULT CameraGraph::SetCaptureFormat(int width, int height, const GUID& subtype) {
  return ChooseFormat(CapturePin().Get(), width, height, &subtype);
}

HRESULT CameraGraph::SetStillFormat(int width, int height) {
  return ChooseFormat(StillPin().Get(), width, height, nullptr);
}

HRESULT CameraGraph::ConnectBranch(IPin* out, FrameLog* log, ComPtr<IBaseFilter>* grabber,
                                   ComPtr<IBaseFilter>* sink, const wchar_t* suffix) {
  if (!out) return E_POINTER;
  HRESULT hr = CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                grabber->PutVoid());
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, sink->PutVoid());
  // The suffix keeps the capture and still branches' names apart, for example "Grabber Capture"
  // and "Grabber Still".
  if (SUCCEEDED(hr)) hr = m_graph->AddFilter(grabber->Get(), (std::wstring(L"Grabber ") + suffix).c_str());
  if (SUCCEEDED(hr)) hr = m_graph->AddFilter(sink->Get(), (std::wstring(L"Null ") + suffix).c_str());
  ComPtr<ISampleGrabber> sg;
  if (SUCCEEDED(hr)) hr = (*grabber)->QueryInterface(IID_ISampleGrabber, sg.PutVoid());
  if (SUCCEEDED(hr)) {
    // With no buffering and no one-shot, every sample goes to the log's callback (method 0, the
    // sample callback) and the stream keeps flowing.
    sg->SetBufferSamples(FALSE);
    sg->SetOneShot(FALSE);
    hr = sg->SetCallback(log, 0);
  }
  if (SUCCEEDED(hr)) hr = m_graph->ConnectDirect(out, FirstPin(grabber->Get(), PINDIR_INPUT).Get(), nullptr);
  if (SUCCEEDED(hr))
    hr = m_graph->ConnectDirect(FirstPin(grabber->Get(), PINDIR_OUTPUT).Get(),
                                FirstPin(sink->Get(), PINDIR_INPUT).Get(), nullptr);
  if (SUCCEEDED(hr)) {
    AM_MEDIA_TYPE mt{};
    // The type is read only after both connections, so the log gets the format actually agreed; it
    // is freed once the log has it.
    hr = sg->GetConnectedMediaType(&mt);
    if (SUCCEEDED(hr)) {
      log->SetFormat(mt);
      qel::dshow::FreeMediaType(mt);
    }
  }
  return hr;
}

HRESULT CameraGraph::ConnectCapture(FrameLog* log) {
  return ConnectBranch(CapturePin().Get(), log, &m_captureGrabber, &m_captureSink, L"Capture");
}

HRESULT CameraGraph::ConnectStill(FrameLog* log) {
  return ConnectBranch(StillPin().Get(), log, &m_stillGrabber, &m_stillSink, L"Still");
}

HRESULT CameraGraph::WaitState(HRESULT hr, FILTER_STATE want) {
  if (FAILED(hr)) return hr;
  OAFilterState state = -1;
  DWORD t0 = GetTickCount();
  do {
    hr = m_control->GetState(100, &state);
    // GetState waits up to 100 ms per call; an intermediate state keeps the loop going even when
    // the state already reads as wanted.
    if (hr != VFW_S_STATE_INTERMEDIATE && state == want) return S_OK;
  } while (GetTickCount() - t0 < kStateChangeLimitMs);
  // At the limit, a last result of S_OK or VFW_S_CANT_CUE means the graph settled in another
  // state, reported as E_FAIL; any other code, such as intermediate, is returned as is.
  return hr == S_OK || hr == VFW_S_CANT_CUE ? E_FAIL : hr;
}

HRESULT CameraGraph::Run() {
  // The guard allows 10 s more than WaitState's own limit, so it fires only when the call itself
  // never returns.
  HangGuard guard(kStateChangeLimitMs + 10000, "IMediaControl::Run");
  return WaitState(m_control->Run(), State_Running);
}

HRESULT CameraGraph::Pause() {
  HangGuard guard(kStateChangeLimitMs + 10000, "IMediaControl::Pause");
  return WaitState(m_control->Pause(), State_Paused);
}

HRESULT CameraGraph::Stop() {
  HangGuard guard(kStateChangeLimitMs + 10000, "IMediaControl::Stop");
  return WaitState(m_control->Stop(), State_Stopped);
}

HRESULT CameraGraph::TriggerStill() {
  ComPtr<IPin> still = StillPin();
  if (!still) return E_NOINTERFACE;
  ComPtr<IAMVideoControl> control;
  HRESULT hr = still->QueryInterface(IID_IAMVideoControl, control.PutVoid());
  if (FAILED(hr)) return hr;
  return control->SetMode(still.Get(), VideoControlFlag_Trigger);
}

HRESULT CameraGraph::TriggerStillOnFilter() {
  if (!m_camera) return E_POINTER;
  ComPtr<IAMVideoControl> control;
  HRESULT hr = m_camera->QueryInterface(IID_IAMVideoControl, control.PutVoid());
  if (FAILED(hr)) return hr;
  // The filter's interface is given the capture pin as the pin to trigger.
  return control->SetMode(CapturePin().Get(), VideoControlFlag_Trigger);
}

void CameraGraph::Destroy() {
  if (!m_graph) return;
  HangGuard guard(kStateChangeLimitMs + 10000, "tearing the graph down");
  // Stopping first means no filter is removed while streaming; the result is ignored.
  if (m_control) m_control->Stop();
  for (IBaseFilter* f : {m_captureSink.Get(), m_captureGrabber.Get(), m_stillSink.Get(), m_stillGrabber.Get(),
                         m_camera.Get()})
    if (f) m_graph->RemoveFilter(f);
  // References are released only after the filters are out of the graph, and the graph goes last.
  m_captureSink.Reset();
  m_captureGrabber.Reset();
  m_stillSink.Reset();
  m_stillGrabber.Reset();
  m_camera.Reset();
  m_control.Reset();
  m_graph.Reset();
}

}  // namespace vcam_e2e

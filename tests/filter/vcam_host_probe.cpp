// A host application of the virtual camera for the host-rule tests, which copy it under the program
// names the virtual camera knows. It builds its graphs in its own process and reports key=value
// lines on standard output.
//   vcam_host_probe reattach stopped|running
//     A first filter object's graph runs; then (with that graph stopped, or still running) a second
//     object is made, connected and run; then the first graph is run once more.
//   vcam_host_probe accepts [vga]
//     Which capture types of the camera the capture pin accepts (of the VGA build's filter with
//     "vga").
//   vcam_host_probe run
//     One filter object connected at 640x480 YUY2 runs until it delivered frames, then stops: what
//     a Run does to the camera, in a process of its own.
//   vcam_host_probe exit-running
//     One filter object runs until it delivered frames; the program then exits with its graph
//     running and nothing released (exit code 0 from ExitProcess, unless the exit hangs or
//     crashes).
//   vcam_host_probe list-formats <file>
//     Until <file>.stop exists, over and over: a new filter object (which binds the camera, as an
//     application reading the formats does), its capture pin's capability count, the object
//     released; each count is appended to <file> as "<tick> <count>".
//   vcam_host_probe hold-bind-lock <ms> <file>
//     Takes the camera's bind lock as another process's bind does, creates <file> once it holds
//     it, holds it for <ms> and lets it go.
// Exit code 0 when every step could be tried, 2 when the camera could not be set up; a step that
// hangs ends the program with exit code 3.
#include <windows.h>
#include <dshow.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "camera_bind_lock.h"
#include "media_type.h"
#include "vcam_graph.h"

using namespace vcam_e2e;

namespace {

void Report(const char* key, long long value) { std::printf("%s=%lld\n", key, value); }

void ReportHr(const char* key, HRESULT hr) {
  std::printf("%s=0x%08lX\n", key, static_cast<unsigned long>(hr));
}

// The reference count of an object as its owner sees it.
ULONG References(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

constexpr DWORD kFramesMs = 10000;

int Reattach(bool firstKeepsRunning) {
  FrameLog firstLog, secondLog;
  CameraGraph first;
  HRESULT hr = first.Create();
  if (SUCCEEDED(hr)) hr = first.SetCaptureFormat(640, 480, MEDIASUBTYPE_YUY2);
  if (SUCCEEDED(hr)) hr = first.ConnectCapture(&firstLog);
  ReportHr("first.connect", hr);
  if (FAILED(hr)) return 2;
  ReportHr("first.run", first.Run());
  firstLog.WaitForCount(10, kFramesMs);
  Report("first.frames", static_cast<long long>(firstLog.Count()));
  if (!firstKeepsRunning) ReportHr("first.stop", first.Stop());

  ULONG before = References(first.Camera());
  CameraGraph second;
  hr = second.Create();
  if (SUCCEEDED(hr)) hr = second.SetCaptureFormat(640, 480, MEDIASUBTYPE_YUY2);
  if (SUCCEEDED(hr)) hr = second.ConnectCapture(&secondLog);
  ReportHr("second.connect", hr);
  Report("first.references_kept", References(first.Camera()) == before ? 1 : 0);
  if (FAILED(hr)) return 2;
  firstLog.Clear();
  ReportHr("second.run", second.Run());
  secondLog.WaitForCount(10, kFramesMs);
  Report("second.frames", static_cast<long long>(secondLog.Count()));
  ReportHr("second.stop", second.Stop());
  if (firstKeepsRunning) ReportHr("first.stop", first.Stop());
  // Frames the first graph took while the second ran.
  Report("first.frames_meanwhile", static_cast<long long>(firstLog.Count()));

  firstLog.Clear();
  ReportHr("first.rerun", first.Run());
  firstLog.WaitForCount(10, 3000);
  Report("first.frames_after", static_cast<long long>(firstLog.Count()));
  ReportHr("first.stop_after", first.Stop());
  first.Destroy();
  second.Destroy();
  std::printf("result=ok\n");
  return 0;
}

int Accepts(const CLSID& clsid) {
  CameraGraph g;
  if (FAILED(g.Create(clsid))) return 2;
  ComPtr<IPin> pin = g.CapturePin();
  ComPtr<IAMStreamConfig> config;
  if (!pin || FAILED(pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid()))) return 2;
  int count = 0, size = 0;
  config->GetNumberOfCapabilities(&count, &size);
  long accepted = 0;
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    if (config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)) != S_OK || !mt) {
      if (mt) qel::dshow::DeleteMediaType(mt);
      continue;
    }
    if (const VIDEOINFOHEADER* v = qel::dshow::VideoInfo(*mt)) {
      if (pin->QueryAccept(mt) == S_OK) {
        DWORD c = v->bmiHeader.biCompression;
        std::printf("accepted%ld=%ldx%ld %c%c%c%c\n", accepted++, v->bmiHeader.biWidth, v->bmiHeader.biHeight,
                    static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                    static_cast<char>((c >> 16) & 0xFF), static_cast<char>(c >> 24));
      }
    }
    qel::dshow::DeleteMediaType(mt);
  }
  Report("accepted", accepted);
  Report("capabilities", count);
  std::printf("result=ok\n");
  return 0;
}

int ListFormats(const std::wstring& file) {
  const std::wstring stop = file + L".stop";
  while (GetFileAttributesW(stop.c_str()) == INVALID_FILE_ATTRIBUTES) {
    int count = -1, size = 0;
    {
      ComPtr<IBaseFilter> camera;
      if (SUCCEEDED(CoCreateInstance(kClsidVirtualCamera, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IBaseFilter, camera.PutVoid()))) {
        ComPtr<IAMStreamConfig> config;
        ComPtr<IPin> pin = FindPin(camera.Get(), L"Capture");
        if (pin && SUCCEEDED(pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid())))
          config->GetNumberOfCapabilities(&count, &size);
      }
    }
    if (FILE* f = _wfopen(file.c_str(), L"a")) {
      std::fprintf(f, "%lu %d\n", static_cast<unsigned long>(GetTickCount()), count);
      std::fclose(f);
    }
    Sleep(100);
  }
  std::printf("result=ok\n");
  return 0;
}

int HoldBindLock(DWORD ms, const std::wstring& file) {
  tandro::CameraBindLock lock(INFINITE);
  if (!lock.Held()) return 2;
  HANDLE held = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 2;
  CloseHandle(held);
  Sleep(ms);
  std::printf("result=ok\n");
  return 0;
}

}  // namespace

int RunOnce() {
  FrameLog log;
  CameraGraph graph;
  if (FAILED(graph.Create()) || FAILED(graph.SetCaptureFormat(640, 480, MEDIASUBTYPE_YUY2)) ||
      FAILED(graph.ConnectCapture(&log)))
    return 2;
  ReportHr("run", graph.Run());
  Report("frames", log.WaitForCount(5, kFramesMs) ? static_cast<long long>(log.Count()) : 0);
  ReportHr("stop", graph.Stop());
  graph.Destroy();
  return 0;
}

int ExitWhileRunning() {
  FrameLog log;
  auto* graph = new CameraGraph();  // never released: the host exits holding it
  if (FAILED(graph->Create()) || FAILED(graph->SetCaptureFormat(640, 480, MEDIASUBTYPE_YUY2)) ||
      FAILED(graph->ConnectCapture(&log)))
    return 2;
  ReportHr("run", graph->Run());
  Report("frames", log.WaitForCount(5, kFramesMs) ? static_cast<long long>(log.Count()) : 0);
  std::fflush(stdout);
  ExitProcess(0);
}

int wmain(int argc, wchar_t** argv) {
  std::wstring command = argc > 1 ? argv[1] : L"";
  std::wstring mode = argc > 2 ? argv[2] : L"";
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int rc = 1;
  if (command == L"reattach" && (mode == L"stopped" || mode == L"running"))
    rc = Reattach(mode == L"running");
  else if (command == L"accepts" && (mode.empty() || mode == L"vga"))
    rc = Accepts(mode == L"vga" ? kClsidVgaCamera : kClsidVirtualCamera);
  else if (command == L"run")
    rc = RunOnce();
  else if (command == L"exit-running")
    rc = ExitWhileRunning();
  else if (command == L"list-formats" && !mode.empty())
    rc = ListFormats(mode);
  else if (command == L"hold-bind-lock" && !mode.empty() && argc > 3)
    rc = HoldBindLock(static_cast<DWORD>(std::wcstoul(mode.c_str(), nullptr, 10)), argv[3]);
  else
    std::fprintf(
        stderr,
        "usage: vcam_host_probe reattach stopped|running | accepts [vga] | run | exit-running | "
        "list-formats <file> | hold-bind-lock <ms> <file>\n");
  std::fflush(stdout);
  CoUninitialize();
  return rc;
}

// The simulated camera's pins serve one connection at a time, as a UVC driver's: a second
// connection from another filter object or another process is refused with the error a taken
// kernel-streaming pin gives, and the pin is free again once its connection breaks, its filter is
// released or the holder's process ends; simcamctl names the holder.
#include "simcamera_support.h"

#include "sim_pin_hold.h"
#include "test_process.h"

namespace qel::sim::test {
namespace {

// A graph of its own with one camera, whose pins are connected straight to Null Renderers.
struct PinGraph {
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> camera;

  HRESULT Create(const std::wstring& path) {
    camera = CreateCamera(path.c_str());
    if (!camera) return E_FAIL;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, graph.PutVoid());
    if (SUCCEEDED(hr)) hr = graph->AddFilter(camera.Get(), L"camera");
    return hr;
  }
  // The pin's own connection result: ConnectDirect hands it back unchanged.
  HRESULT Connect(const wchar_t* pinName) {
    ComPtr<IBaseFilter> sink;
    HRESULT hr = CoCreateInstance(qel::dshow::kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, sink.PutVoid());
    static int sinks = 0;
    if (SUCCEEDED(hr))
      hr = graph->AddFilter(sink.Get(), (L"null " + std::to_wstring(++sinks)).c_str());
    if (FAILED(hr)) return hr;
    std::vector<ComPtr<IPin>> in = Pins(sink.Get());
    if (in.empty()) return E_FAIL;
    hr = graph->ConnectDirect(PinByName(camera.Get(), pinName).Get(), in[0].Get(), nullptr);
    if (FAILED(hr)) graph->RemoveFilter(sink.Get());
    return hr;
  }
  HRESULT Disconnect(const wchar_t* pinName) {
    ComPtr<IPin> pin = PinByName(camera.Get(), pinName), peer;
    if (FAILED(pin->ConnectedTo(peer.Put()))) return S_FALSE;
    graph->Disconnect(peer.Get());
    return graph->Disconnect(pin.Get());
  }
  void Release() {
    if (graph) {
      ComPtr<IMediaControl> control;
      if (SUCCEEDED(graph.As(&control))) control->Stop();
    }
    graph.Reset();
    camera.Reset();
  }
  ~PinGraph() { Release(); }
};

class OneConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    path = DevicePath(kSimPid3Mp, 70);
    ResetDevice(path);
    ASSERT_HRESULT_SUCCEEDED(state.Open(path));
    ASSERT_HRESULT_SUCCEEDED(a.Create(path));
    ASSERT_HRESULT_SUCCEEDED(b.Create(path));
  }
  std::string Status() {
    DWORD code = 1;
    std::string out = RunProgramAt(ExecutableFolder() + L"simcamctl.exe",
                                   L"--device \"" + path + L"\" status", &code);
    EXPECT_EQ(0u, code) << out;
    return out;
  }
  // Puts a holder record of the given process on the capture pin, as its connection would.
  void HoldCaptureFor(HANDLE process, DWORD pid) {
    FILETIME created, exited, kernel, user;
    ASSERT_TRUE(GetProcessTimes(process, &created, &exited, &kernel, &user));
    SimStateLock lock(&state);
    SimPinHolder& h = state.State()->pinHolders[kSimPinCapture];
    h = SimPinHolder{};
    h.pid = pid;
    h.processStart = (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    h.token = 1;
    wcscpy(h.program, L"holder.exe");
  }

  ComApartment com;
  std::wstring path;
  SimCameraDevice state;
  PinGraph a, b;
};

TEST_F(OneConnection, EachPinTakesOneConnectionUntilItBreaks) {
  ASSERT_EQ(S_OK, a.Connect(L"Capture"));
  EXPECT_EQ(kSimPinTaken, b.Connect(L"Capture")) << "a second connection of a taken capture pin";
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NO_SYSTEM_RESOURCES), kSimPinTaken);
  // The still pin is a pin of its own.
  ASSERT_EQ(S_OK, b.Connect(L"Still"));
  EXPECT_EQ(kSimPinTaken, a.Connect(L"Still"));
  // The refused object's failed tries did not give the holder's pin away.
  EXPECT_EQ(kSimPinTaken, b.Connect(L"Capture"));
  // A broken connection frees the pin; the first object may connect again once it is free.
  ASSERT_EQ(S_OK, a.Disconnect(L"Capture"));
  ASSERT_EQ(S_OK, b.Connect(L"Capture"));
  EXPECT_EQ(kSimPinTaken, a.Connect(L"Capture"));
  ASSERT_EQ(S_OK, b.Disconnect(L"Capture"));
  ASSERT_EQ(S_OK, b.Disconnect(L"Still"));
  EXPECT_EQ(S_OK, a.Connect(L"Capture"));
  EXPECT_EQ(S_OK, a.Connect(L"Still"));
}

TEST_F(OneConnection, ReleasingTheHoldersGraphAndFilterFreesThePins) {
  ASSERT_EQ(S_OK, a.Connect(L"Capture"));
  ASSERT_EQ(S_OK, a.Connect(L"Still"));
  // Streaming while the other object is refused.
  ComPtr<IMediaControl> control;
  ASSERT_HRESULT_SUCCEEDED(a.graph.As(&control));
  ASSERT_HRESULT_SUCCEEDED(control->Run());
  EXPECT_EQ(kSimPinTaken, b.Connect(L"Capture"));
  EXPECT_EQ(kSimPinTaken, b.Connect(L"Still"));
  control.Reset();
  a.Release();
  EXPECT_EQ(S_OK, b.Connect(L"Capture"));
  EXPECT_EQ(S_OK, b.Connect(L"Still"));
}

TEST_F(OneConnection, ThroughTheCaptureGraphBuilderTheSecondGraphFails) {
  Grabber grabA, grabB;
  CaptureGraph ga, gb;
  ComPtr<IBaseFilter> first = CreateCamera(path.c_str()), second = CreateCamera(path.c_str());
  ASSERT_HRESULT_SUCCEEDED(ga.Create(first.Get()));
  ASSERT_HRESULT_SUCCEEDED(gb.Create(second.Get()));
  ASSERT_HRESULT_SUCCEEDED(ga.Render(first.Get(), PIN_CATEGORY_CAPTURE, &grabA));
  ASSERT_HRESULT_SUCCEEDED(ga.control->Run());
  const DWORD t0 = GetTickCount();
  const HRESULT hr = gb.Render(second.Get(), PIN_CATEGORY_CAPTURE, &grabB);
  EXPECT_TRUE(IsPinTakenThroughBuilder(hr)) << std::hex << hr;
  EXPECT_LT(GetTickCount() - t0, 10000u) << "the refusal took its time";
  EXPECT_TRUE(grabA.WaitForCount(grabA.Count() + 3, 5000)) << "the first graph stopped streaming";
  ga.control->Stop();
}

TEST_F(OneConnection, AHolderWhoseProcessEndedHoldsNothing) {
  // A live holder in another process: a program held at its start.
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  std::wstring line = L"\"" + ExecutableFolder() + L"simcamctl.exe\" status";
  ASSERT_TRUE(StartTestProcess(nullptr, &line[0], FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                               nullptr, &si, &pi));
  UniqueHandle process(pi.hProcess), thread(pi.hThread);
  ASSERT_NO_FATAL_FAILURE(HoldCaptureFor(process.Get(), pi.dwProcessId));
  EXPECT_EQ(kSimPinTaken, b.Connect(L"Capture"));
  const std::string status = Status();
  EXPECT_NE(std::string::npos,
            status.find("captureHolder=pid " + std::to_string(pi.dwProcessId) + " holder.exe"))
      << status;
  EXPECT_NE(std::string::npos, status.find("stillHolder=free")) << status;
  // Killed, it lets the camera go without a word; even with the exit code of a running process,
  // and while this test still has the process's handle open.
  ASSERT_TRUE(TerminateProcess(process.Get(), STILL_ACTIVE));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.Get(), 10000));
  EXPECT_NE(std::string::npos, Status().find("captureHolder=free"));
  EXPECT_EQ(S_OK, b.Connect(L"Capture"));
}

TEST_F(OneConnection, AHolderRecordOfAnEarlierProcessWithThisIdHoldsNothing) {
  ASSERT_NO_FATAL_FAILURE(HoldCaptureFor(GetCurrentProcess(), GetCurrentProcessId()));
  {
    SimStateLock lock(&state);
    state.State()->pinHolders[kSimPinCapture].processStart -= 10000000;  // started a second before
  }
  EXPECT_EQ(S_OK, b.Connect(L"Capture"));
}

TEST_F(OneConnection, ControlProgramNamesTheHolderOfEachPin) {
  std::string status = Status();
  EXPECT_NE(std::string::npos, status.find("captureHolder=free")) << status;
  EXPECT_NE(std::string::npos, status.find("captureHolderPid=0")) << status;
  ASSERT_EQ(S_OK, a.Connect(L"Capture"));
  ASSERT_EQ(S_OK, b.Connect(L"Still"));
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring name(exe);
  name = name.substr(name.find_last_of(L'\\') + 1);
  const std::string self =
      "pid " + std::to_string(GetCurrentProcessId()) + " " + std::string(name.begin(), name.end());
  status = Status();
  EXPECT_NE(std::string::npos, status.find("captureHolder=" + self)) << status;
  EXPECT_NE(std::string::npos, status.find("stillHolder=" + self)) << status;
  EXPECT_NE(std::string::npos,
            status.find("captureHolderPid=" + std::to_string(GetCurrentProcessId())))
      << status;
}

}  // namespace
}  // namespace qel::sim::test

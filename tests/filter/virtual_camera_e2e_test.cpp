// The virtual camera end to end under the broker: registration, the device list with the physical
// camera hidden, frames through a real host graph, and unregistration.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "pipe_client.h"
#include "sim_device.h"
#include "stand_in_install.h"
#include "test_process.h"
#include "unique_handle.h"

namespace {

constexpr wchar_t kSimCameraClsid[] = L"{8EA7C936-EC8B-488B-A911-04916034713E}";

using RegFn = HRESULT(WINAPI*)();

HRESULT CallExport(const std::wstring& dll, const char* name) {
  HMODULE m = LoadLibraryW(dll.c_str());
  if (!m) return HRESULT_FROM_WIN32(GetLastError());
  auto fn = reinterpret_cast<RegFn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  HRESULT hr = fn ? fn() : E_FAIL;
  return hr;  // the module stays loaded: COM may hold its objects until the process ends
}

// Runs a program beside this test with the arguments and returns its standard output.
std::string RunProgram(const std::wstring& program, const std::wstring& args, DWORD* exitCode) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  CreatePipe(&read, &write, &sa, 0);
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write;
  si.hStdError = write;
  PROCESS_INFORMATION pi{};
  std::wstring cmd = L"\"" + ExecutableFolder() + program + L"\" " + args;
  BOOL ok = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(write);
  std::string out;
  if (ok) {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(read, buf, sizeof(buf), &n, nullptr) && n) out.append(buf, n);
    WaitForSingleObject(pi.hProcess, 60000);
    GetExitCodeProcess(pi.hProcess, exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(read);
  return out;
}

long Field(const std::string& out, const std::string& name) {
  size_t p = out.find("\n" + name + "=");
  if (p == std::string::npos) p = out.rfind(name + "=", 0) == 0 ? 0 : std::string::npos;
  if (p == std::string::npos) return -1;
  p = out.find('=', p) + 1;
  return std::strtol(out.c_str() + p, nullptr, 10);
}

bool PipeExists() { return WaitNamedPipeW(kCommandPipeName, 0) || GetLastError() == ERROR_SEM_TIMEOUT; }

class Broker {
 public:
  bool Start(const std::wstring& folder) {
    std::wstring exe = folder + L"QELRegistryTool.exe";
    if (!CopyFileW((ExecutableFolder() + L"QELRegistryTool.exe").c_str(), exe.c_str(), FALSE)) return false;
    const char ini[] = "[QELRegistryTool]\r\nVID=1234\r\nPID=5678\r\n";
    UniqueHandle f(CreateFileW((folder + L"QELRegistryTool.ini").c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr));
    DWORD n = 0;
    WriteFile(f.Get(), ini, sizeof(ini) - 1, &n, nullptr);
    f.Reset();
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + exe + L"\"";
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi))
      return false;
    CloseHandle(pi.hThread);
    m_process.Reset(pi.hProcess);
    m_pid = pi.dwProcessId;
    for (int i = 0; i < 200 && !PipeExists(); ++i) Sleep(50);
    return PipeExists();
  }
  // WM_CLOSE to its window: the broker imports the key again before it ends.
  bool Stop() {
    for (HWND w = FindWindowW(nullptr, nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(w, &pid);
      if (pid == m_pid) PostMessageW(w, WM_CLOSE, 0, 0);
    }
    return WaitForSingleObject(m_process.Get(), 30000) == WAIT_OBJECT_0;
  }
  ~Broker() {
    if (m_process.Valid() && WaitForSingleObject(m_process.Get(), 0) != WAIT_OBJECT_0) {
      Stop();
      TerminateProcess(m_process.Get(), 1);
    }
  }

 private:
  UniqueHandle m_process;
  DWORD m_pid = 0;
};

class VirtualCameraE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    standIn = new simworld::StandInInstall();
  }
  static void TearDownTestSuite() {
    delete standIn;
    CoUninitialize();
  }
  void SetUp() override {
    ASSERT_TRUE(standIn->ok());
    ASSERT_FALSE(PipeExists()) << "another broker is running";
    ASSERT_EQ(CallExport(ExecutableFolder() + L"simcamera.dll", "DllRegisterServer"), S_OK);
    ASSERT_EQ(CallExport(ExecutableFolder() + L"tandro.ax", "DllRegisterServer"), S_OK);
    camera.clsid = kSimCameraClsid;
    camera.friendlyName = L"Varo Sim Camera";
    UnplugSimDevice(camera);
    ASSERT_TRUE(PlugSimDevice(camera));
  }
  // Leaves the prefix as it was: later tests list the video devices.
  void TearDown() override {
    UnplugSimDevice(camera);
    CallExport(ExecutableFolder() + L"tandro.ax", "DllUnregisterServer");
  }

  std::string List() {
    DWORD code = 0;
    return RunProgram(L"simhost.exe", L"list", &code);
  }

  static simworld::StandInInstall* standIn;
  SimDeviceId camera;
  TempFolder folder;
};
simworld::StandInInstall* VirtualCameraE2e::standIn = nullptr;

TEST_F(VirtualCameraE2e, ListedInPlaceOfTheHiddenCameraAndGoneAfterUnregistration) {
  Broker broker;
  ASSERT_TRUE(broker.Start(folder.Path()));
  std::string list = List();
  EXPECT_NE(list.find("name=Varo 3MP Camera"), std::string::npos) << list;
  EXPECT_EQ(list.find("name=Varo Sim Camera"), std::string::npos) << list;
  ASSERT_TRUE(broker.Stop());
  list = List();
  EXPECT_NE(list.find("name=Varo Sim Camera"), std::string::npos) << list;

  ASSERT_EQ(CallExport(ExecutableFolder() + L"tandro.ax", "DllUnregisterServer"), S_OK);
  list = List();
  EXPECT_EQ(list.find("Varo 3MP Camera"), std::string::npos) << list;
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{ADCF9E5F-B7CB-43ED-8003-21FA8E98D1E5}", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT,
                          L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\"
                          L"{ADCF9E5F-B7CB-43ED-8003-21FA8E98D1E5}",
                          0, KEY_READ, &key),
            ERROR_SUCCESS);
}

struct CaptureCase {
  const wchar_t* format;
  const char* subtype;
};

class VirtualCameraCapture : public VirtualCameraE2e, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(VirtualCameraCapture, DeliversTheCamerasFramesWithIncreasingTimes) {
  Broker broker;
  ASSERT_TRUE(broker.Start(folder.Path()));
  DWORD code = 1;
  std::string out = RunProgram(L"simhost.exe", std::wstring(L"capture \"Varo 3MP Camera\" --format \"") +
                                            GetParam().format + L"\" --seconds 2",
                        &code);
  EXPECT_EQ(code, 0u) << out;
  EXPECT_NE(out.find(std::string("subtype=") + GetParam().subtype), std::string::npos) << out;
  EXPECT_GT(Field(out, "frames"), 30) << out;
  EXPECT_EQ(Field(out, "non_increasing"), 0) << out;
  EXPECT_EQ(Field(out, "untimed"), 0) << out;
  EXPECT_GE(Field(out, "first_time"), 0) << out;
  EXPECT_LT(Field(out, "first_time"), 5000000) << out;  // near the start of the stream
  ASSERT_TRUE(broker.Stop());
}

INSTANTIATE_TEST_SUITE_P(Formats, VirtualCameraCapture,
                         ::testing::Values(CaptureCase{L"640x480 YUY2", "YUY2"},
                                           CaptureCase{L"640x480 MJPG", "MJPG"},
                                           CaptureCase{L"320x240 RGB24", "RGB24"},
                                           CaptureCase{L"640x480 I420", "I420"}));

}  // namespace

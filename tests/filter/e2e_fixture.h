// What the virtual camera's end-to-end tests share: programs run beside the tests, the broker in a
// folder of its own, and a fixture that registers both camera modules, installs the device list
// stand-in and plugs the simulated 3 MP camera for each test.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "sim_device.h"
#include "stand_in_install.h"
#include "test_process.h"
#include "unique_handle.h"

namespace vcam_e2e {

inline constexpr wchar_t kVirtualCameraName[] = L"Varo 3MP Camera";
inline constexpr wchar_t kSimCameraName[] = L"Varo Sim Camera";

// Calls a module's registration export (DllRegisterServer or DllUnregisterServer). The module stays
// loaded: COM may hold its objects until the process ends.
HRESULT CallExport(const std::wstring& dll, const char* name);

// RunProgramAt (test_process.h) for a program beside this test.
std::string RunProgram(const std::wstring& program, const std::wstring& args, DWORD* exitCode,
                       DWORD timeoutMs = 60000);

// The number after "name=" on a line of key=value output; -1 when there is none.
long Field(const std::string& out, const std::string& name);
// The text after "name=" up to the end of its line; empty when there is none.
std::string TextField(const std::string& out, const std::string& name);

// True while a broker serves the command pipe.
bool PipeExists();

// simcamctl on the simulated camera the fixture plugs (or on the one at devicePath); returns its
// exit code.
DWORD SimCamCtl(const std::wstring& args, std::string* out = nullptr, const std::wstring& devicePath = L"");
// A number of simcamctl's status; -1 when it has none.
long SimStatus(const std::string& name, const std::wstring& devicePath = L"");
// The simulated camera's register accesses since a journalCount mark that succeeded, as
// "w ADDR=VALUE" (a value written) and "r ADDR=VALUE" (a value read), oldest first.
std::vector<std::string> SimRegisterAccesses(long mark, const std::wstring& devicePath = L"");
// Its control sets since a callCount mark that succeeded: "set procamp 7 value=4600 flags=2",
// "set camera 4 value=-6 flags=2", oldest first.
std::vector<std::string> SimControlSets(long mark, const std::wstring& devicePath = L"");

// The broker, copied with its settings file into a folder and run from there.
class Broker {
 public:
  // With a settings file whose camera list names the simulated 3 MP camera.
  bool Start(const std::wstring& folder);
  // With the given settings file text.
  bool Start(const std::wstring& folder, const std::string& ini);
  // WM_CLOSE to its window: the broker imports the key again before it ends.
  bool Stop();
  ~Broker();

 private:
  UniqueHandle m_process;
  DWORD m_pid = 0;
};

// Another process's bind holding the camera's bind lock (vcam_host_probe hold-bind-lock): held
// from the moment Start returned true for the time given, then let go; a holder still running when
// the object goes is ended.
class BindLockHolder {
 public:
  bool Start(DWORD heldMs);
  // True once the holder let the lock go and ended, within ms.
  bool Wait(DWORD ms) const { return m_probe.Wait(ms); }
  ~BindLockHolder();

 private:
  TempFolder m_folder;
  ChildProcess m_probe;
};

// Per test: both modules registered, the simulated camera plugged with no faults; per test
// program: COM and the device list stand-in.
class VirtualCameraE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  // Leaves the prefix as it was: later tests list the video devices.
  void TearDown() override;

  std::string List();
  // Before SetUp: plug the simulated VGA sensor camera instead of the 3 MP one.
  void UseVgaSensorCamera() {
    camera.vid = L"2345";
    camera.pid = L"5690";
    camera.friendlyName = L"Varo VGA Sensor Camera";
  }

  static simworld::StandInInstall* standIn;
  SimDeviceId camera;
  TempFolder folder;
};

// VirtualCameraE2e with the broker running over the simulated 3 MP camera for each test.
class BrokerE2e : public VirtualCameraE2e {
 protected:
  void SetUp() override {
    VirtualCameraE2e::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(broker.Start(folder.Path()));
  }
  void TearDown() override {
    broker.Stop();
    VirtualCameraE2e::TearDown();
  }

  Broker broker;
};

}  // namespace vcam_e2e

#include "e2e_fixture.h"

#include <cstdlib>

#include "pipe_client.h"

namespace vcam_e2e {

HRESULT CallExport(const std::wstring& dll, const char* name) {
  using RegFn = HRESULT(WINAPI*)();
  HMODULE m = LoadLibraryW(dll.c_str());
  if (!m) return HRESULT_FROM_WIN32(GetLastError());
  auto fn = reinterpret_cast<RegFn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  return fn ? fn() : E_FAIL;
}

std::string RunProgram(const std::wstring& program, const std::wstring& args, DWORD* exitCode, DWORD timeoutMs) {
  return RunProgramAt(ExecutableFolder() + program, args, exitCode, timeoutMs);
}

long Field(const std::string& out, const std::string& name) {
  std::string text = TextField(out, name);
  return text.empty() ? -1 : std::strtol(text.c_str(), nullptr, 10);
}

std::string TextField(const std::string& out, const std::string& name) {
  size_t p = out.rfind(name + "=", 0) == 0 ? 0 : out.find("\n" + name + "=");
  if (p == std::string::npos) return {};
  p = out.find('=', p) + 1;
  size_t end = out.find_first_of("\r\n", p);
  return out.substr(p, end == std::string::npos ? std::string::npos : end - p);
}

bool PipeExists() { return WaitNamedPipeW(kCommandPipeName, 0) || GetLastError() == ERROR_SEM_TIMEOUT; }

DWORD SimCamCtl(const std::wstring& args, std::string* out) {
  DWORD code = 1;
  std::string text = RunProgram(L"simcamctl.exe", args, &code, 30000);
  if (out) *out = text;
  return code;
}

bool Broker::Start(const std::wstring& folder) {
  return Start(folder, "[QELRegistryTool]\r\nVID=1234\r\nPID=5678\r\n");
}

bool Broker::Start(const std::wstring& folder, const std::string& ini) {
  std::wstring exe = folder + L"QELRegistryTool.exe";
  if (!CopyFileW((ExecutableFolder() + L"QELRegistryTool.exe").c_str(), exe.c_str(), FALSE)) return false;
  UniqueHandle f(CreateFileW((folder + L"QELRegistryTool.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                             nullptr));
  DWORD n = 0;
  WriteFile(f.Get(), ini.data(), static_cast<DWORD>(ini.size()), &n, nullptr);
  f.Reset();
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  std::wstring cmd = L"\"" + exe + L"\"";
  if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) return false;
  CloseHandle(pi.hThread);
  m_process.Reset(pi.hProcess);
  m_pid = pi.dwProcessId;
  for (int i = 0; i < 200 && !PipeExists(); ++i) Sleep(50);
  return PipeExists();
}

bool Broker::Stop() {
  for (HWND w = FindWindowW(nullptr, nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == m_pid) PostMessageW(w, WM_CLOSE, 0, 0);
  }
  return WaitForSingleObject(m_process.Get(), 30000) == WAIT_OBJECT_0;
}

Broker::~Broker() {
  if (m_process.Valid() && WaitForSingleObject(m_process.Get(), 0) != WAIT_OBJECT_0) {
    Stop();
    TerminateProcess(m_process.Get(), 1);
  }
}

simworld::StandInInstall* VirtualCameraE2e::standIn = nullptr;

void VirtualCameraE2e::SetUpTestSuite() {
  // The tests build graphs on this thread and the filters' threads call back on theirs.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  standIn = new simworld::StandInInstall();
}

void VirtualCameraE2e::TearDownTestSuite() {
  delete standIn;
  standIn = nullptr;
  CoUninitialize();
}

void VirtualCameraE2e::SetUp() {
  ASSERT_TRUE(standIn->ok());
  ASSERT_FALSE(PipeExists()) << "another broker is running";
  ASSERT_EQ(CallExport(ExecutableFolder() + L"simcamera.dll", "DllRegisterServer"), S_OK);
  ASSERT_EQ(CallExport(ExecutableFolder() + L"tandro.ax", "DllRegisterServer"), S_OK);
  camera.clsid = kSimCameraClsidText;
  camera.friendlyName = kSimCameraName;
  UnplugSimDevice(camera);
  ASSERT_TRUE(PlugSimDevice(camera));
  // The camera's state outlives processes: no fault of an earlier test carries over.
  ASSERT_EQ(SimCamCtl(L"plug"), 0u);
  ASSERT_EQ(SimCamCtl(L"fault mjpeg none"), 0u);
  ASSERT_EQ(SimCamCtl(L"fault still none"), 0u);
  ASSERT_EQ(SimCamCtl(L"fault still-lost none"), 0u);
}

void VirtualCameraE2e::TearDown() {
  SimCamCtl(L"fault mjpeg none");
  SimCamCtl(L"fault still none");
  SimCamCtl(L"fault still-lost none");
  UnplugSimDevice(camera);
  CallExport(ExecutableFolder() + L"tandro.ax", "DllUnregisterServer");
}

std::string VirtualCameraE2e::List() {
  DWORD code = 0;
  return RunProgram(L"simhost.exe", L"list", &code);
}

}  // namespace vcam_e2e

#include "e2e_fixture.h"

#include <cstdio>
#include <sstream>

#include <cstdlib>

#include "debug_output_reader.h"
#include "pipe_client.h"

namespace vcam_e2e {

HRESULT CallExport(const std::wstring& dll, const char* name) {
  using RegFn = HRESULT(WINAPI*)();
  // A module that fails to load gives its Win32 error as an HRESULT, and a missing export gives
  // E_FAIL. The module is never freed.
  HMODULE m = LoadLibraryW(dll.c_str());
  if (!m) return HRESULT_FROM_WIN32(GetLastError());
  // The cast goes through void* because FARPROC does not convert directly to another function
  // pointer type.
  auto fn = reinterpret_cast<RegFn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  return fn ? fn() : E_FAIL;
}

std::string RunProgram(const std::wstring& program, const std::wstring& args, DWORD* exitCode, DWORD timeoutMs) {
  return RunProgramAt(ExecutableFolder() + program, args, exitCode, timeoutMs);
}

long Field(const std::string& out, const std::string& name) {
  std::string text = TextField(out, name);
  // Returns -1 only when the key is absent. Text that is not a number parses as 0, so "count=x"
  // yields 0.
  return text.empty() ? -1 : std::strtol(text.c_str(), nullptr, 10);
}

std::string TextField(const std::string& out, const std::string& name) {
  // The key must start the output or follow a newline, so "count" does not match inside
  // "journalCount=". For "a=1\ncount=5", p lands on the '\n', and the '=' search then skips past
  // "count".
  size_t p = out.rfind(name + "=", 0) == 0 ? 0 : out.find("\n" + name + "=");
  if (p == std::string::npos) return {};
  p = out.find('=', p) + 1;
  // Stopping at '\r' as well as '\n' keeps the carriage return of CRLF output out of the value.
  size_t end = out.find_first_of("\r\n", p);
  return out.substr(p, end == std::string::npos ? std::string::npos : end - p);
}

// ERROR_SEM_TIMEOUT means the pipe exists but every instance is busy, so that also counts as a
// broker serving. Any other failure, such as no pipe at all, is false.
bool PipeExists() { return WaitNamedPipeW(kCommandPipeName, 0) || GetLastError() == ERROR_SEM_TIMEOUT; }

DWORD SimCamCtl(const std::wstring& args, std::string* out, const std::wstring& devicePath) {
  DWORD code = 1;
  std::wstring device = devicePath.empty() ? std::wstring() : L"--device \"" + devicePath + L"\" ";
  std::string text = RunProgram(L"simcamctl.exe", device + args, &code, 30000);
  // A run that never ended says what it printed, so a held state lock names its holder.
  if (code == STILL_ACTIVE)
    std::fprintf(stderr, "simcamctl %ls did not end within 30 s; it printed: [%s]\n",
                 (device + args).c_str(), text.c_str());
  if (out) *out = text;
  return code;
}

long SimStatus(const std::string& name, const std::wstring& devicePath) {
  std::string out;
  SimCamCtl(L"status", &out, devicePath);
  return Field(out, name);
}

namespace {
// The latest count - mark lines of a simcamctl listing.
std::vector<std::string> SimLines(const wchar_t* command, const char* counter, long mark,
                                  const std::wstring& devicePath) {
  // The number of new entries is the counter minus the mark. For example, journalCount 15 with
  // mark 12 asks for "journal 3". A zero or negative difference, including a status of -1, returns
  // nothing without running simcamctl.
  long count = SimStatus(counter, devicePath) - mark;
  if (count <= 0) return {};
  std::string out;
  SimCamCtl(std::wstring(command) + L" " + std::to_wstring(count), &out, devicePath);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
}  // namespace

std::vector<std::string> SimRegisterAccesses(long mark, const std::wstring& devicePath) {
  std::vector<std::string> result;
  for (const std::string& line : SimLines(L"journal", "journalCount", mark, devicePath)) {
    unsigned seq = 0, bank = 0, address = 0, value = 0, hr = 0;
    char op[32] = {};
    // Lines that do not yield all six fields, or that carry a non-zero hr, are dropped. For
    // example, "7 set-value bank=0 address=1a value=ff hr=0" becomes "w 001A=00FF".
    if (std::sscanf(line.c_str(), "%u %31s bank=%u address=%x value=%x hr=%x", &seq, op, &bank, &address, &value,
                    &hr) != 6 ||
        hr != 0)
      continue;
    const char* kind = std::string(op) == "set-value" ? "w" : std::string(op) == "get-value" ? "r" : nullptr;
    if (!kind) continue;
    char text[32];
    std::snprintf(text, sizeof text, "%s %04X=%04X", kind, address, value);
    result.push_back(text);
  }
  return result;
}

std::vector<std::string> SimControlSets(long mark, const std::wstring& devicePath) {
  std::vector<std::string> result;
  for (const std::string& line : SimLines(L"calls", "callCount", mark, devicePath)) {
    unsigned seq = 0, hr = 0;
    int property = 0, value = 0, flags = 0;
    char iface[32] = {}, op[16] = {};
    // Only successful "set" calls are kept. Any interface other than "procamp" is reported as
    // "camera".
    if (std::sscanf(line.c_str(), "%u %31s %15s property=%d value=%d flags=%d hr=%x", &seq, iface, op, &property,
                    &value, &flags, &hr) != 7 ||
        std::string(op) != "set" || hr != 0)
      continue;
    char text[96];
    std::snprintf(text, sizeof text, "set %s %d value=%d flags=%d",
                  std::string(iface) == "procamp" ? "procamp" : "camera", property, value, flags);
    result.push_back(text);
  }
  return result;
}

bool Broker::Start(const std::wstring& folder) {
  return Start(folder, "[QELRegistryTool]\r\nVID=1234\r\nPID=5678\r\n");
}

bool Broker::Start(const std::wstring& folder, const std::string& ini) {
  std::wstring exe = folder + L"QELRegistryTool.exe";
  // The broker runs from the test's folder so that it reads the settings file written next to it.
  // The FALSE argument overwrites a copy left there earlier.
  if (!CopyFileW((ExecutableFolder() + L"QELRegistryTool.exe").c_str(), exe.c_str(), FALSE)) {
    ADD_FAILURE() << "the broker was not copied into the test's folder (" << GetLastError() << ")";
    return false;
  }
  UniqueHandle f(CreateFileW((folder + L"QELRegistryTool.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                             nullptr));
  DWORD n = 0;
  WriteFile(f.Get(), ini.data(), static_cast<DWORD>(ini.size()), &n, nullptr);
  // The handle is closed before the broker starts, so the file is complete and no longer held
  // open.
  f.Reset();
  // What the broker traces while it starts, to say why if it does not come up.
  DebugOutputReader trace;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  std::wstring cmd = L"\"" + exe + L"\"";
  if (!StartTestProcess(nullptr, &cmd[0], FALSE, 0, folder.c_str(), &si, &pi)) {
    ADD_FAILURE() << "the broker did not start (" << GetLastError() << ")";
    return false;
  }
  CloseHandle(pi.hThread);
  m_process.Reset(pi.hProcess);
  m_pid = pi.dwProcessId;
  bool piped = false;
  // Polls for up to 200 × 50 ms, about 10 s, and stops early if the broker process ends.
  for (int i = 0; i < 200 && !(piped = PipeExists()); ++i) {
    if (WaitForSingleObject(m_process.Get(), 50) == WAIT_OBJECT_0) break;
  }
  // The broker makes its pipe before its start-up scan and serves it after: a load that
  // completes says the scan is done.
  const bool served = piped && SendPipeCommand(CMD_LOAD_TANDRO2) == 1;
  DWORD code = 0;
  GetExitCodeProcess(m_process.Get(), &code);
  // Success needs both a completed load and a broker that is still running. Otherwise only this
  // process's trace lines are gathered into the failure message.
  if (served && code == STILL_ACTIVE) return true;
  std::string lines;
  for (const DebugLine& line : trace.Lines()) {
    if (line.pid == m_pid) lines += line.text;
  }
  ADD_FAILURE() << "the broker does not serve: its pipe was " << (piped ? "" : "never ") << "seen"
                << (piped && !served ? " but a load did not complete" : "") << ", "
                << (code == STILL_ACTIVE ? std::string("it still runs")
                                         : "it ended with " + std::to_string(code))
                << "; it traced:\n" << lines;
  return false;
}

bool Broker::Stop() {
  // Every top-level window owned by the broker's process gets WM_CLOSE. Stop then waits up to 30 s
  // for the process to end.
  for (HWND w = FindWindowW(nullptr, nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == m_pid) PostMessageW(w, WM_CLOSE, 0, 0);
  }
  return WaitForSingleObject(m_process.Get(), 30000) == WAIT_OBJECT_0;
}

Broker::~Broker() {
  // Only a broker still running is touched: first a polite Stop, then TerminateProcess.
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
  // Unplugging first means PlugSimDevice starts from no device, even if an earlier run left one
  // behind.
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
  // A test may have pulled the camera: later programs find it plugged in, as the world starts.
  SimCamCtl(L"plug");
  UnplugSimDevice(camera);
  // Only tandro.ax is unregistered; simcamera.dll stays registered across tests.
  CallExport(ExecutableFolder() + L"tandro.ax", "DllUnregisterServer");
}

std::string VirtualCameraE2e::List() {
  DWORD code = 0;
  return RunProgram(L"simhost.exe", L"list", &code);
}

bool BindLockHolder::Start(DWORD heldMs) {
  const std::wstring file = m_folder.Path() + L"held";
  // The probe creates the file "held" once it holds the lock. Its appearance is the signal Start
  // polls for.
  m_probe = StartHelper(L"vcam_host_probe.exe",
                        L"hold-bind-lock " + std::to_wstring(heldMs) + L" \"" + file + L"\"");
  if (!m_probe.Started()) return false;
  // The lock is the filters' to give: a bind under way in this process ends within its own waits.
  for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < 60000; Sleep(20)) {
    if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    if (m_probe.Wait(0)) return false;
  }
  return false;
}

BindLockHolder::~BindLockHolder() {
  // Only a probe that has not ended is killed, so a holder that let go normally is left alone.
  if (m_probe.Started() && !m_probe.Wait(0)) m_probe.Kill();
}

}  // namespace vcam_e2e

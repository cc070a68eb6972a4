// The broker as a real process: started from a copy beside its own INI file, driven through its
// window and through real pipe commands from this process.
#include <windows.h>
#include <aclapi.h>
#include <dbt.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "broker_contract.h"
#include "debug_output_reader.h"
#include "pipe_client.h"
#include "rescan_sequence.h"
#include "shared_param_block.h"
#include "sim_device.h"
#include "sim_regedit.h"
#include "test_process.h"
#include "trace_lines.h"
#include "unique_handle.h"

namespace {

constexpr DWORD kStartWaitMs = 30000;
constexpr DWORD kExitWaitMs = 30000;

std::wstring TempFolder() {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  return folder;
}

// The broker keeps its export in a folder of its own under the temporary folder, of a fresh name
// it records where only administrators may write; empty before any broker made one.
constexpr wchar_t kExportFolderRecordKey[] = L"SOFTWARE\\QEL\\QELRegistryTool";
std::wstring ExportFolderPath() {
  wchar_t value[1024] = {};
  DWORD size = sizeof(value) - sizeof(wchar_t);
  RegGetValueW(HKEY_LOCAL_MACHINE, kExportFolderRecordKey, L"ExportFolder", RRF_RT_REG_SZ, nullptr,
               value, &size);
  return value;
}
std::wstring ExportFile() { return ExportFolderPath() + L"\\usbdev_video.reg"; }

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

FILETIME WriteTime(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
  return data.ftLastWriteTime;
}

// Whether the bytes of a registry file (8-bit or UTF-16) hold the text.
bool Holds(const std::string& bytes, const std::wstring& text) {
  std::string narrow, wide;
  for (wchar_t c : text) {
    narrow += static_cast<char>(c);
    wide += static_cast<char>(c);
    wide += '\0';
  }
  return bytes.find(narrow) != std::string::npos || bytes.find(wide) != std::string::npos;
}

bool SameTime(FILETIME a, FILETIME b) { return CompareFileTime(&a, &b) == 0; }

bool PipeExists() {
  return WaitNamedPipeW(kCommandPipeName, 1) || GetLastError() != ERROR_FILE_NOT_FOUND;
}

// Every value and subkey below HKLM\<path>, keyed by relative path and value name.
using KeySnapshot = std::map<std::wstring, std::pair<DWORD, std::vector<BYTE>>>;

void Snapshot(HKEY key, const std::wstring& prefix, KeySnapshot& out) {
  out[prefix + L"\\"] = {};
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    DWORD nameLength = 16384, type = 0, size = 0;
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
      break;
    std::vector<BYTE> data(size);
    nameLength = 16384;
    RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &size);
    out[prefix + L"\\:" + name] = {type, data};
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      Snapshot(sub, prefix + L"\\" + name, out);
      RegCloseKey(sub);
    }
  }
}

KeySnapshot SnapshotOf(const SimDeviceId& id) {
  KeySnapshot snapshot;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SimInterfaceKeyPath(id).c_str(), 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    Snapshot(key, L"", snapshot);
    RegCloseKey(key);
  }
  return snapshot;
}

class BrokerProcess {
 public:
  // Copies the broker into a folder of its own (with blanks, told apart by name) beside the given
  // INI text. A new folder for each: the image of a broker that just ended can stay mapped for a
  // moment, and its file can then be neither replaced nor deleted.
  explicit BrokerProcess(const std::string& ini, const std::wstring& name = L"") {
    static std::atomic<unsigned> made{0};
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring bin = self;
    bin = bin.substr(0, bin.find_last_of(L'\\') + 1);
    m_folder = TempFolder() + L"qel broker e2e " + std::to_wstring(GetCurrentProcessId()) + L"." +
               std::to_wstring(++made) + name;
    CreateDirectoryW(m_folder.c_str(), nullptr);
    m_exe = m_folder + L"\\QELRegistryTool.exe";
    m_ini = m_folder + L"\\QELRegistryTool.ini";
    if (!CopyFileW((bin + L"QELRegistryTool.exe").c_str(), m_exe.c_str(), FALSE))
      ADD_FAILURE() << "the broker was not copied (" << GetLastError() << ")";
    DeleteFileW(m_ini.c_str());
    if (!ini.empty()) std::ofstream(m_ini.c_str(), std::ios::binary) << ini;
  }
  ~BrokerProcess() {
    if (m_process && WaitForSingleObject(m_process.Get(), 0) == WAIT_TIMEOUT) {
      Close();
      if (!WaitForExit()) TerminateProcess(m_process.Get(), 9);
    }
    m_watching = false;
    if (m_watcher.joinable()) m_watcher.join();
    DeleteFileW(m_exe.c_str());
    DeleteFileW(m_ini.c_str());
    RemoveDirectoryW(m_folder.c_str());
  }

  bool Start() {
    STARTUPINFOW startup{sizeof(startup)};
    PROCESS_INFORMATION info{};
    std::wstring command = L"\"" + m_exe + L"\"";
    if (!StartTestProcess(m_exe.c_str(), command.data(), FALSE, 0, m_folder.c_str(), &startup,
                          &info)) {
      std::fprintf(stderr, "the broker did not start (%lu)\n", GetLastError());
      return false;
    }
    m_process.Reset(info.hProcess);
    CloseHandle(info.hThread);
    m_pid = info.dwProcessId;
    m_watching = true;
    m_watcher = std::thread([this] { Watch(); });
    return true;
  }

  // True once the window exists and the pipe thread has run a command: the start-up scan has run
  // by then. The command is a load of the VGA build's values, through an event opened with no
  // more rights than setting it needs.
  bool WaitUntilServing() {
    const ULONGLONG deadline = GetTickCount64() + kStartWaitMs;
    while (GetTickCount64() < deadline) {
      if (m_hwnd.load() && WaitNamedPipeW(kCommandPipeName, 50)) break;
      if (WaitForSingleObject(m_process.Get(), 20) == WAIT_OBJECT_0) return false;
    }
    UniqueHandle completion(
        CreateEventExW(nullptr, kCompletionEventName, 0, SYNCHRONIZE | EVENT_MODIFY_STATE));
    if (!completion) return false;
    while (GetTickCount64() < deadline) {
      UniqueHandle pipe(
          CreateFileW(kCommandPipeName, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      if (!pipe) {
        if (WaitForSingleObject(m_process.Get(), 20) == WAIT_OBJECT_0) return false;
        continue;
      }
      ResetEvent(completion.Get());
      const PipeCommand load = CMD_LOAD_TANDRO2;
      DWORD written = 0;
      if (!WriteFile(pipe.Get(), &load, sizeof(load), &written, nullptr)) return false;
      pipe.Reset();
      return WaitForSingleObject(completion.Get(), kCompletionWaitMs) == WAIT_OBJECT_0;
    }
    return false;
  }

  bool WaitForExit(DWORD ms = kExitWaitMs) {
    return WaitForSingleObject(m_process.Get(), ms) == WAIT_OBJECT_0;
  }
  DWORD ExitCode() {
    DWORD code = 0;
    GetExitCodeProcess(m_process.Get(), &code);
    return code;
  }
  HWND Window() const { return m_hwnd.load(); }
  DWORD Pid() const { return m_pid; }
  bool EverVisible() const { return m_everVisible.load(); }
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam = 0) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(Window(), message, wParam, lParam, SMTO_NORMAL, 60000, &result);
    return static_cast<LRESULT>(result);
  }
  void Close() {
    if (Window()) PostMessageW(Window(), WM_CLOSE, 0, 0);
  }
  const std::wstring& IniPath() const { return m_ini; }

 private:
  // Finds the broker's window and watches it for the whole run.
  void Watch() {
    while (m_watching) {
      HWND hwnd = m_hwnd.load();
      if (!hwnd) {
        for (HWND w = FindWindowW(nullptr, L"QELRegistryTool"); w;
             w = FindWindowExW(nullptr, w, nullptr, L"QELRegistryTool")) {
          DWORD pid = 0;
          GetWindowThreadProcessId(w, &pid);
          if (pid == m_pid) {
            m_hwnd = w;
            break;
          }
        }
      } else if (IsWindow(hwnd) &&
                 (IsWindowVisible(hwnd) || (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE))) {
        m_everVisible = true;
      }
      if (WaitForSingleObject(m_process.Get(), 0) == WAIT_OBJECT_0) break;
      Sleep(1);
    }
  }

  std::wstring m_folder, m_exe, m_ini;
  UniqueHandle m_process;
  DWORD m_pid = 0;
  std::atomic<HWND> m_hwnd{nullptr};
  std::atomic<bool> m_everVisible{false};
  std::atomic<bool> m_watching{false};
  std::thread m_watcher;
};

int CountProcesses(const wchar_t* image) {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
       more = Process32NextW(snapshot.Get(), &entry))
    if (_wcsicmp(entry.szExeFile, image) == 0) ++count;
  return count;
}

// An event that other processes may only wait on and set, as a client of lesser rights makes it.
UniqueHandle CreateSetOnlyEvent(const wchar_t* name, BOOL manualReset) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x100002;;;WD)",
                                                            SDDL_REVISION_1, &descriptor, nullptr))
    return UniqueHandle();
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  UniqueHandle event(CreateEventW(&attributes, manualReset, FALSE, name));
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  LocalFree(descriptor);
  return existed ? UniqueHandle() : std::move(event);
}

// The client end of the command pipe, waited for while the server turns to its next client.
UniqueHandle OpenCommandPipe() {
  UniqueHandle pipe(
      CreateFileW(kCommandPipeName, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  for (int attempt = 0; !pipe && GetLastError() == ERROR_PIPE_BUSY && attempt < 10; ++attempt) {
    WaitNamedPipeW(kCommandPipeName, kPipeBusyWaitMs);
    pipe.Reset(CreateFileW(kCommandPipeName, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  }
  return pipe;
}

// The pipe exchange by hand: one command written, then the given event awaited.
bool WriteCommandAndWait(PipeCommand command, HANDLE completion) {
  UniqueHandle pipe = OpenCommandPipe();
  if (!pipe) return false;
  DWORD written = 0;
  if (!WriteFile(pipe.Get(), &command, sizeof(command), &written, nullptr)) return false;
  pipe.Reset();
  return WaitForSingleObject(completion, kCompletionWaitMs) == WAIT_OBJECT_0;
}

// Closes, inside the broker, the server end of its command pipe, as a pipe that broke would leave
// it: the broker's only pipe server handle, found by trying its handle values.
bool CloseTheBrokersPipe(DWORD pid) {
  UniqueHandle process(OpenProcess(PROCESS_DUP_HANDLE, FALSE, pid));
  if (!process) return false;
  for (ULONG_PTR value = 4; value < 0x4000; value += 4) {
    const HANDLE remote = reinterpret_cast<HANDLE>(value);
    HANDLE copy = nullptr;
    if (!DuplicateHandle(process.Get(), remote, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
      continue;
    UniqueHandle own(copy);
    DWORD flags = 0;
    if (GetFileType(copy) != FILE_TYPE_PIPE ||
        !GetNamedPipeInfo(copy, &flags, nullptr, nullptr, nullptr) || !(flags & PIPE_SERVER_END))
      continue;
    own.Reset();
    // Moved out of the broker and closed here: no handle to the pipe is left.
    HANDLE moved = nullptr;
    if (!DuplicateHandle(process.Get(), remote, GetCurrentProcess(), &moved, 0, FALSE,
                         DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE))
      return false;
    CloseHandle(moved);
    return true;
  }
  return false;
}

// Starts a helper of this folder as a program without elevation: with the limited token linked to
// this process's token. Not started when there is no such token.
ChildProcess StartUnelevatedHelper(const std::wstring& program, const std::wstring& arguments) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return ChildProcess();
  UniqueHandle token(raw);
  TOKEN_ELEVATION_TYPE type{};
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  if (!GetTokenInformation(token.Get(), TokenElevationType, &type, sizeof(type), &size) ||
      type != TokenElevationTypeFull ||
      !GetTokenInformation(token.Get(), TokenLinkedToken, &linked, sizeof(linked), &size))
    return ChildProcess();
  UniqueHandle limited(linked.LinkedToken);
  HANDLE primary = nullptr;
  if (!DuplicateTokenEx(limited.Get(), MAXIMUM_ALLOWED, nullptr, SecurityImpersonation,
                        TokenPrimary, &primary))
    return ChildProcess();
  UniqueHandle primaryToken(primary);
  const std::wstring exe = ExecutableFolder() + program;
  std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW startup{sizeof(startup)};
  PROCESS_INFORMATION info{};
  if (!CreateProcessAsUserW(primaryToken.Get(), exe.c_str(), commandLine.data(), nullptr, nullptr,
                            FALSE, 0, nullptr, nullptr, &startup, &info))
    return ChildProcess();
  CloseHandle(info.hThread);
  return ChildProcess(info.hProcess);
}

const std::string kOneCamera = "[QELRegistryTool]\r\nVID=1234\r\nPID=5678\r\n";

class BrokerE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(PipeExists()) << "another broker is running";
    UnplugSimDevice(camera);
    other.instance = L"8&0c0c0c0c&0&0000";
    UnplugSimDevice(other);
    DeleteFileW(ExportFile().c_str());
    scanUsb.Reset(CreateEventW(nullptr, TRUE, FALSE, kScanUsbEventName));
    s3s4.Reset(CreateEventW(nullptr, TRUE, FALSE, kS3S4EventName));
  }
  void TearDown() override {
    UnplugSimDevice(camera);
    UnplugSimDevice(other);
    DeleteFileW(ExportFile().c_str());
  }
  // Plugs the camera and starts the broker, which hides it.
  void StartHidingTheCamera(BrokerProcess& broker) {
    ASSERT_TRUE(PlugSimDevice(camera));
    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(broker.WaitUntilServing());
    ASSERT_FALSE(IsSimDevicePlugged(camera));
  }
  static bool IsSet(const UniqueHandle& event) {
    return WaitForSingleObject(event.Get(), 0) == WAIT_OBJECT_0;
  }
  static std::wstring BlockText(const wchar_t (&field)[kIdTextChars]) {
    return std::wstring(field, wcsnlen(field, kIdTextChars));
  }

  SimDeviceId camera, other;
  UniqueHandle scanUsb, s3s4;
};

TEST_F(BrokerE2eTest, StartupHidesTheCameraAndCloseRestoresItWhole) {
  ASSERT_TRUE(PlugSimDevice(camera));
  const KeySnapshot before = SnapshotOf(camera);
  ASSERT_FALSE(before.empty());

  BrokerProcess broker(kOneCamera);
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(broker.WaitUntilServing());
  EXPECT_TRUE(FileExists(ExportFile()));
  EXPECT_FALSE(IsSimDevicePlugged(camera));
  SharedParamBlock block;
  ASSERT_EQ(block.OpenSharedParamBlock(), 1);
  EXPECT_EQ(BlockText(block.Param()->VidText), L"1234");
  EXPECT_EQ(BlockText(block.Param()->PidText), L"5678");

  broker.Close();
  ASSERT_TRUE(broker.WaitForExit());
  EXPECT_EQ(broker.ExitCode(), 0u);
  EXPECT_EQ(SnapshotOf(camera), before) << "the same values and subkeys";
  EXPECT_FALSE(PipeExists());
  EXPECT_FALSE(broker.EverVisible());
}

TEST_F(BrokerE2eTest, StartupWithoutCameraExportsNothing) {
  BrokerProcess broker(kOneCamera);
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(broker.WaitUntilServing());
  SharedParamBlock block;
  ASSERT_EQ(block.OpenSharedParamBlock(), 1);
  EXPECT_EQ(BlockText(block.Param()->VidText), L"0000");
  EXPECT_EQ(BlockText(block.Param()->PidText), L"0000");
  EXPECT_FALSE(FileExists(ExportFile()));
  EXPECT_FALSE(broker.EverVisible());
}

TEST_F(BrokerE2eTest, RescansFollowTheirExportRules) {
  BrokerProcess broker(kOneCamera);
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(broker.WaitUntilServing());
  SharedParamBlock block;
  ASSERT_EQ(block.OpenSharedParamBlock(), 1);

  broker.Send(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED);
  EXPECT_FALSE(IsSet(scanUsb)) << "no camera, no event";
  EXPECT_FALSE(FileExists(ExportFile()));

  ASSERT_TRUE(PlugSimDevice(camera));
  broker.Send(WM_DEVICECHANGE, DBT_DEVICEARRIVAL);
  EXPECT_TRUE(IsSimDevicePlugged(camera)) << "only DBT_DEVNODES_CHANGED rescans";

  broker.Send(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED);
  EXPECT_TRUE(IsSet(scanUsb));
  EXPECT_TRUE(FileExists(ExportFile()));
  EXPECT_FALSE(IsSimDevicePlugged(camera));
  EXPECT_EQ(BlockText(block.Param()->VidText), L"1234");
  const FILETIME firstExport = WriteTime(ExportFile());

  // The system brings the same key back on the same port: deleted again, not exported again.
  ResetEvent(scanUsb.Get());
  Sleep(50);
  ASSERT_TRUE(PlugSimDevice(camera));
  broker.Send(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED);
  EXPECT_TRUE(IsSet(scanUsb));
  EXPECT_FALSE(IsSimDevicePlugged(camera));
  EXPECT_TRUE(SameTime(WriteTime(ExportFile()), firstExport));

  // Another port: exported again.
  ResetEvent(scanUsb.Get());
  ASSERT_TRUE(PlugSimDevice(other));
  broker.Send(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED);
  EXPECT_TRUE(IsSet(scanUsb));
  EXPECT_FALSE(IsSimDevicePlugged(other));
  const FILETIME secondExport = WriteTime(ExportFile());
  EXPECT_FALSE(SameTime(secondExport, firstExport));

  // A resume always exports again and sets the S3S4 event.
  EXPECT_EQ(broker.Send(WM_POWERBROADCAST, PBT_APMQUERYSUSPEND), TRUE);
  Sleep(50);
  ASSERT_TRUE(PlugSimDevice(other));
  broker.Send(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC);
  EXPECT_TRUE(IsSet(s3s4));
  EXPECT_FALSE(IsSimDevicePlugged(other));
  EXPECT_FALSE(SameTime(WriteTime(ExportFile()), secondExport));

  broker.Close();
  ASSERT_TRUE(broker.WaitForExit());
  EXPECT_TRUE(IsSimDevicePlugged(other)) << "the current camera comes back";
  EXPECT_FALSE(broker.EverVisible());
}

TEST_F(BrokerE2eTest, LoadAndSaveThroughThePipe) {
  BrokerProcess broker(kOneCamera);
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(broker.WaitUntilServing());
  SharedParamBlock block;
  ASSERT_EQ(block.OpenSharedParamBlock(), 1);
  QELRegistryToolParam* p = block.Param();

  ASSERT_EQ(SendPipeCommand(CMD_LOAD_TANDRO), 1);
  for (int v : p->TandroProcAmp) EXPECT_EQ(v, VALUE_NOT_STORED);
  for (int v : p->TandroCameraControl) EXPECT_EQ(v, VALUE_NOT_STORED);

  for (int i = 0; i < kProcAmpValueCount; ++i) p->TandroProcAmp[i] = 10 + i;
  for (int i = 0; i < kCameraControlValueCount; ++i) p->TandroCameraControl[i] = -3 - i;
  ASSERT_EQ(SendPipeCommand(CMD_SAVE_TANDRO), 1);
  for (int i = 0; i < kProcAmpValueCount; ++i) {
    wchar_t text[32];
    GetPrivateProfileStringW(L"Tandro", kProcAmpIniKeys[i], L"", text, 32,
                             broker.IniPath().c_str());
    EXPECT_EQ(std::wstring(text), std::to_wstring(10 + i));
  }
  wchar_t sections[512] = {};
  GetPrivateProfileSectionNamesW(sections, 512, broker.IniPath().c_str());
  for (const wchar_t* s = sections; *s; s += wcslen(s) + 1) EXPECT_NE(std::wstring(s), L"Tandro2");

  ASSERT_EQ(SendPipeCommand(CMD_LOAD_TANDRO2), 1);
  for (int v : p->Tandro2ProcAmp) EXPECT_EQ(v, VALUE_NOT_STORED) << "builds kept apart";
  memset(p->TandroProcAmp, 0, sizeof(p->TandroProcAmp));
  memset(p->TandroCameraControl, 0, sizeof(p->TandroCameraControl));
  ASSERT_EQ(SendPipeCommand(CMD_LOAD_TANDRO), 1);
  for (int i = 0; i < kProcAmpValueCount; ++i) EXPECT_EQ(p->TandroProcAmp[i], 10 + i);
  for (int i = 0; i < kCameraControlValueCount; ++i) EXPECT_EQ(p->TandroCameraControl[i], -3 - i);

  const unsigned char stop[4] = {static_cast<unsigned char>(CMD_STOP), 0, 0, 0};
  EXPECT_EQ(SendPipeMessage(stop, sizeof(stop), 2000), 0) << "stop from another process is refused";
  EXPECT_EQ(SendPipeCommand(CMD_LOAD_TANDRO2), 1) << "still serving";
}

TEST_F(BrokerE2eTest, ImportAndDeleteThroughThePipe) {
  ASSERT_TRUE(PlugSimDevice(camera));
  BrokerProcess broker(kOneCamera);
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(broker.WaitUntilServing());
  ASSERT_FALSE(IsSimDevicePlugged(camera));
  ASSERT_EQ(SendPipeCommand(CMD_IMPORT_REG), 1);
  EXPECT_TRUE(IsSimDevicePlugged(camera));
  ASSERT_EQ(SendPipeCommand(CMD_DEL_REG), 1);
  EXPECT_FALSE(IsSimDevicePlugged(camera));
  ASSERT_EQ(SendPipeCommand(CMD_IMPORT_REG), 1);
  EXPECT_TRUE(IsSimDevicePlugged(camera));
  ASSERT_EQ(SendPipeCommand(CMD_DEL_REG), 1);
  EXPECT_FALSE(IsSimDevicePlugged(camera));
}

TEST_F(BrokerE2eTest, WindowMessagesAndButtonsRunTheKeyOperations) {
  ASSERT_TRUE(PlugSimDevice(camera));
  BrokerProcess broker(kOneCamera);
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(broker.WaitUntilServing());
  ASSERT_FALSE(IsSimDevicePlugged(camera));
  EXPECT_EQ(broker.Send(WM_APP + 0x101, 0), 0);
  EXPECT_TRUE(IsSimDevicePlugged(camera));
  DeleteFileW(ExportFile().c_str());
  EXPECT_EQ(broker.Send(WM_APP + 0x100, 0), 0);
  EXPECT_TRUE(FileExists(ExportFile()));
  EXPECT_EQ(broker.Send(WM_APP + 0x102, 0), 0);
  EXPECT_FALSE(IsSimDevicePlugged(camera));
  broker.Send(WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED));
  EXPECT_TRUE(IsSimDevicePlugged(camera));
  broker.Send(WM_COMMAND, MAKEWPARAM(1002, BN_CLICKED));
  EXPECT_FALSE(IsSimDevicePlugged(camera));
  DeleteFileW(ExportFile().c_str());
  broker.Send(WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED));
  EXPECT_FALSE(IsSimDevicePlugged(camera)) << "no export file: nothing to import";
  broker.Send(WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED));
  EXPECT_FALSE(FileExists(ExportFile())) << "no active key: nothing to export";
  EXPECT_FALSE(broker.EverVisible());
}

TEST_F(BrokerE2eTest, PlantedExportOutsideTheClassKeyIsNotImported) {
  const wchar_t kPlanted[] = L"SOFTWARE\\QelPlantedByTest";
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kPlanted);
  if (ExportFolderPath().empty()) {
    // As a broker before would have left it: Wine keeps no access list, so the test may write.
    const std::wstring folder = TempFolder() + L"QELRegistryTool.0123456789abcdef0123456789abcdef";
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, kExportFolderRecordKey, L"ExportFolder", REG_SZ,
                        folder.c_str(), static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
  }
  std::ofstream(ExportFile().c_str(), std::ios::binary)
      << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\QelPlantedByTest]\r\n\"x\"=\"y\"\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
         "{6994AD05-93EF-11D0-A3CC-00A0C9223196}\\##?#planted]\r\n";
  BrokerProcess broker(kOneCamera);
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(broker.WaitUntilServing());
  ASSERT_EQ(SendPipeCommand(CMD_IMPORT_REG), 1);
  broker.Close();
  ASSERT_TRUE(broker.WaitForExit());
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPlanted, 0, KEY_READ, &key), ERROR_SUCCESS);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kPlanted);
}

// An ending session (or Restart Manager closing the program for an installer) ends the broker as
// the close does: the key restored, the pipe gone, the process ended.
TEST_F(BrokerE2eTest, EndOfSessionRestoresTheKeyAsShutdownDoes) {
  ASSERT_TRUE(PlugSimDevice(camera));
  const KeySnapshot before = SnapshotOf(camera);
  BrokerProcess broker(kOneCamera);
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(broker.WaitUntilServing());
  ASSERT_FALSE(IsSimDevicePlugged(camera));
  broker.Send(WM_ENDSESSION, FALSE);
  EXPECT_FALSE(IsSimDevicePlugged(camera)) << "a session that goes on changes nothing";
  EXPECT_FALSE(broker.WaitForExit(0));
  broker.Send(WM_ENDSESSION, TRUE);
  ASSERT_TRUE(broker.WaitForExit()) << "no broker stays behind with nothing serving";
  EXPECT_EQ(broker.ExitCode(), 0u);
  EXPECT_EQ(SnapshotOf(camera), before);
  EXPECT_FALSE(PipeExists());
}

// An event that holds the block's name: the broker can neither open nor create the block.
TEST_F(BrokerE2eTest, MissingBlockLeavesBlockWritesUndone) {
  UniqueHandle squatter(CreateEventW(nullptr, TRUE, FALSE, kSharedParamBlockName));
  ASSERT_TRUE(squatter);
  {
    SharedParamBlock probe;
    ASSERT_EQ(probe.OpenSharedParamBlock(), 0);
  }
  ASSERT_TRUE(PlugSimDevice(camera));
  BrokerProcess broker(kOneCamera);
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(broker.WaitUntilServing()) << "the start-up scan survives the missing block";
  EXPECT_FALSE(IsSimDevicePlugged(camera));
  EXPECT_EQ(SendPipeCommand(CMD_LOAD_TANDRO), 1);
  EXPECT_EQ(SendPipeCommand(CMD_SAVE_TANDRO2), 1);
  wchar_t text[32];
  GetPrivateProfileStringW(L"Tandro2", L"GainCurrentValue", L"none", text, 32,
                           broker.IniPath().c_str());
  EXPECT_EQ(std::wstring(text), L"none") << "nothing to save without a block";
  broker.Close();
  ASSERT_TRUE(broker.WaitForExit());
  EXPECT_EQ(broker.ExitCode(), 0u);
  EXPECT_TRUE(IsSimDevicePlugged(camera));
}

// A second broker (an installer run again, a double click) refuses before it does anything: the
// first one's texts, hidden key and export stay as they are, and the first serves on.
TEST_F(BrokerE2eTest, SecondBrokerRefusesAndLeavesTheFirstAlone) {
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());
  BrokerProcess first(kOneCamera, L" first");
  ASSERT_NO_FATAL_FAILURE(StartHidingTheCamera(first));
  const std::string exported = ReadWholeFile(ExportFile());
  SharedParamBlock block;
  ASSERT_EQ(block.OpenSharedParamBlock(), 1);

  BrokerProcess second(kOneCamera, L" second");
  ASSERT_TRUE(second.Start());
  ASSERT_TRUE(second.WaitForExit()) << "bounded: the second broker does not wait for the name";
  EXPECT_EQ(second.ExitCode(), 1u);
  EXPECT_TRUE(WaitForTraceLine(reader, "another broker holds the single-instance guard", 10000,
                               second.Pid()));
  EXPECT_EQ(BlockText(block.Param()->VidText), L"1234");
  EXPECT_EQ(BlockText(block.Param()->PidText), L"5678");
  EXPECT_FALSE(IsSimDevicePlugged(camera)) << "the second broker imported nothing";
  EXPECT_EQ(ReadWholeFile(ExportFile()), exported);

  EXPECT_EQ(SendPipeCommand(CMD_IMPORT_REG), 1) << "the first broker serves on";
  EXPECT_TRUE(IsSimDeviceActive(camera));
  EXPECT_EQ(SendPipeCommand(CMD_DEL_REG), 1);
  EXPECT_FALSE(IsSimDevicePlugged(camera));
  first.Close();
  ASSERT_TRUE(first.WaitForExit());
  EXPECT_EQ(first.ExitCode(), 0u);
  EXPECT_TRUE(IsSimDeviceActive(camera));
}

// Any other holder of the name: the broker ends at once and touches neither key nor block.
TEST_F(BrokerE2eTest, HeldPipeNameEndsTheBrokerBeforeItTouchesAnything) {
  ASSERT_TRUE(PlugSimDevice(camera));
  UniqueHandle squatter(CreateNamedPipeW(kCommandPipeName, PIPE_ACCESS_INBOUND,
                                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                         PIPE_UNLIMITED_INSTANCES, 4, 4, 0, nullptr));
  ASSERT_TRUE(squatter);
  SharedParamBlock block;
  ASSERT_EQ(block.OpenSharedParamBlock(), 1);
  wcscpy(block.Param()->VidText, L"abcd");
  wcscpy(block.Param()->PidText, L"ef01");
  BrokerProcess broker(kOneCamera);
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(broker.WaitForExit()) << "bounded: the broker does not wait on a pipe it lacks";
  EXPECT_EQ(broker.ExitCode(), 1u);
  EXPECT_FALSE(FileExists(ExportFile())) << "no start-up scan";
  EXPECT_TRUE(IsSimDeviceActive(camera));
  EXPECT_EQ(BlockText(block.Param()->VidText), L"abcd");
  EXPECT_EQ(BlockText(block.Param()->PidText), L"ef01");
}

// A client that deletes the key again and again while the broker closes: the broker's last act
// is the import, so the camera is listed once the broker has gone, every time.
TEST_F(BrokerE2eTest, DeletesDuringShutdownNeverLeaveTheKeyHidden) {
  ASSERT_TRUE(PlugSimDevice(camera));
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    BrokerProcess broker(kOneCamera);
    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(broker.WaitUntilServing());
    std::atomic<bool> done{false};
    std::atomic<int> deletes{0};
    std::thread client([&] {
      while (!done) {
        if (SendPipeCommand(CMD_DEL_REG) == 1)
          ++deletes;
        else
          Sleep(1);
      }
    });
    while (deletes < 3 && !broker.WaitForExit(1)) {
    }
    broker.Close();
    const bool ended = broker.WaitForExit();
    done = true;
    client.join();
    ASSERT_TRUE(ended);
    EXPECT_GE(deletes.load(), 3);
    EXPECT_EQ(broker.ExitCode(), 0u);
    EXPECT_TRUE(IsSimDeviceActive(camera));
  }
}

// A pipe that can no longer accept clients leaves no broker running hidden with nothing serving:
// it says so, restores the key and ends.
TEST_F(BrokerE2eTest, APipeThatCannotAcceptEndsTheBrokerWithTheKeyRestored) {
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());
  BrokerProcess broker(kOneCamera);
  ASSERT_NO_FATAL_FAILURE(StartHidingTheCamera(broker));
  ASSERT_TRUE(CloseTheBrokersPipe(broker.Pid()));
  ASSERT_TRUE(broker.WaitForExit());
  EXPECT_EQ(broker.ExitCode(), 1u);
  EXPECT_TRUE(WaitForTraceLine(reader, "the pipe server can no longer accept clients", 10000,
                               broker.Pid()));
  EXPECT_TRUE(IsSimDeviceActive(camera));
}

// Events made by a client that grants the broker only the right to set them are still set.
TEST_F(BrokerE2eTest, EventsThatMayOnlyBeSetAreSet) {
  scanUsb.Reset();
  s3s4.Reset();
  scanUsb = CreateSetOnlyEvent(kScanUsbEventName, TRUE);
  s3s4 = CreateSetOnlyEvent(kS3S4EventName, TRUE);
  UniqueHandle completion = CreateSetOnlyEvent(kCompletionEventName, FALSE);
  ASSERT_TRUE(scanUsb && s3s4 && completion) << "each created here, with this access list";
  ASSERT_FALSE(OpenEventW(EVENT_ALL_ACCESS, FALSE, kScanUsbEventName)) << "full access refused";
  BrokerProcess broker(kOneCamera);
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(broker.WaitUntilServing());

  EXPECT_TRUE(WriteCommandAndWait(CMD_LOAD_TANDRO, completion.Get()));
  ASSERT_TRUE(PlugSimDevice(camera));
  broker.Send(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED);
  EXPECT_TRUE(IsSet(scanUsb));
  ASSERT_TRUE(PlugSimDevice(camera));
  broker.Send(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC);
  EXPECT_TRUE(IsSet(s3s4));
  broker.Close();
  ASSERT_TRUE(broker.WaitForExit());
}

// An export file that another program holds open for writing is not imported, and the broker
// says why. (Whom a file lets change it is judged only where the volume keeps access lists, which
// Wine's do not: the keeper's tests show that part with readers that answer as NTFS does.)
TEST_F(BrokerE2eTest, ExportThatAnotherProgramMayWriteIsNotImported) {
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());
  ASSERT_TRUE(PlugSimDevice(camera));
  BrokerProcess broker(kOneCamera);
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(broker.WaitUntilServing());
  ASSERT_FALSE(IsSimDevicePlugged(camera));

  UniqueHandle writer(CreateFileW(ExportFile().c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
  ASSERT_TRUE(writer);
  ASSERT_EQ(SendPipeCommand(CMD_IMPORT_REG), 1);
  EXPECT_FALSE(IsSimDevicePlugged(camera));
  EXPECT_TRUE(
      WaitForTraceLine(reader, "refused: it is in use by another program", 10000, broker.Pid()));
  writer.Reset();
  ASSERT_EQ(SendPipeCommand(CMD_IMPORT_REG), 1);
  EXPECT_TRUE(IsSimDevicePlugged(camera)) << "the same file, once let go";
}

// The rescan count exists from the broker's start for as long as it runs, so a filter that may
// only open it finds it; one that found none before the broker started finds it later.
TEST_F(BrokerE2eTest, TheBrokerHoldsTheRescanCountForItsWholeLife) {
  RescanSequence filterSide;  // as a filter constructed before the broker holds it
  EXPECT_FALSE(UniqueHandle(OpenFileMappingW(FILE_MAP_READ, FALSE, kRescanSequenceName)));
  EXPECT_EQ(filterSide.Value(), 0u);
  BrokerProcess broker(kOneCamera);
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(broker.WaitUntilServing());
  EXPECT_TRUE(UniqueHandle(OpenFileMappingW(FILE_MAP_READ, FALSE, kRescanSequenceName)))
      << "held by the broker alone";
  EXPECT_TRUE(UniqueHandle(OpenMutexW(SYNCHRONIZE, FALSE, kPipeClientMutexName)))
      << "the clients' mutex too";
  ASSERT_TRUE(PlugSimDevice(camera));
  broker.Send(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED);
  EXPECT_EQ(filterSide.Value(), 1u) << "opened once it exists";
  ASSERT_TRUE(PlugSimDevice(camera));
  broker.Send(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC);
  EXPECT_EQ(filterSide.Value(), 2u);
  broker.Close();
  ASSERT_TRUE(broker.WaitForExit());
}

// A program that made the clients' mutex first, under an access list of its own: the broker says
// so and serves on; a client fails at once instead of waiting.
TEST_F(BrokerE2eTest, AClientMutexOfAnotherProgramIsTraced) {
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;0x100000;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  UniqueHandle squatter(CreateMutexW(&attributes, FALSE, kPipeClientMutexName));
  LocalFree(descriptor);
  ASSERT_TRUE(squatter);
  BrokerProcess broker(kOneCamera);
  ASSERT_TRUE(broker.Start());
  EXPECT_TRUE(WaitForTraceLine(reader, "the pipe clients' mutex is owned by another program",
                               kStartWaitMs, broker.Pid()));
  ASSERT_TRUE(broker.WaitUntilServing()) << "the broker serves on";
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(SendPipeCommand(CMD_LOAD_TANDRO), 0);
  EXPECT_LT(GetTickCount64() - start, static_cast<ULONGLONG>(kClientMutexWaitMs));
  squatter.Reset();
  broker.Close();
  ASSERT_TRUE(broker.WaitForExit());
}

namespace {

// The points of a broker's start-up at which another program acts, in the order they come.
enum class StartUpPoint { GuardTaken, WindowMade, ExportRunning, ExportWritten, Serving };
constexpr StartUpPoint kStartUpPoints[] = {StartUpPoint::GuardTaken, StartUpPoint::WindowMade,
                                           StartUpPoint::ExportRunning,
                                           StartUpPoint::ExportWritten, StartUpPoint::Serving};

bool StartUpReached(StartUpPoint point, const BrokerProcess& broker,
                    const RegistryEditorStandIn& standIn) {
  switch (point) {
    case StartUpPoint::GuardTaken:
      return UniqueHandle(OpenMutexW(SYNCHRONIZE, FALSE, kBrokerInstanceName)).Valid();
    case StartUpPoint::WindowMade:
      return broker.Window() != nullptr;
    case StartUpPoint::ExportRunning:
      return standIn.Runs() >= 1;
    case StartUpPoint::ExportWritten:
      return FileExists(ExportFile());
    case StartUpPoint::Serving:
      return PipeExists();
  }
  return false;
}

}  // namespace

// A second broker started at any point of the first one's start-up ends at once and touches
// nothing: the first serves (it is the pipe's server), one export run, the texts and the key as
// the first set them.
TEST_F(BrokerE2eTest, ASecondBrokerAtAnyPointOfTheFirstsStartUpEndsAtOnce) {
  RegistryEditorStandIn standIn{ExecutableFolder() + L"simregedit.exe"};
  ASSERT_TRUE(standIn.Installed());
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());
  for (StartUpPoint point : kStartUpPoints) {
    SCOPED_TRACE(static_cast<int>(point));
    UnplugSimDevice(camera);
    DeleteFileW(ExportFile().c_str());
    ASSERT_TRUE(PlugSimDevice(camera));
    standIn.ResetRuns();
    BrokerProcess first(kOneCamera, L" first");
    BrokerProcess second(kOneCamera, L" second");
    ASSERT_TRUE(first.Start());
    const ULONGLONG deadline = GetTickCount64() + kStartWaitMs;
    const auto reached = [&] { return StartUpReached(point, first, standIn); };
    while (!reached() && GetTickCount64() < deadline) Sleep(1);
    ASSERT_TRUE(reached());
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(second.WaitForExit(10000)) << "the second ends at once";
    EXPECT_EQ(second.ExitCode(), 1u);
    EXPECT_TRUE(WaitForTraceLine(reader, "another broker holds the single-instance guard", 10000,
                                 second.Pid()));
    ASSERT_TRUE(first.WaitUntilServing());
    UniqueHandle pipe = OpenCommandPipe();
    ULONG server = 0;
    EXPECT_TRUE(pipe && GetNamedPipeServerProcessId(pipe.Get(), &server));
    EXPECT_EQ(server, first.Pid()) << "the first is the pipe's server";
    pipe.Reset();
    EXPECT_EQ(standIn.Runs(), 1u) << "one export run";
    SharedParamBlock block;
    ASSERT_EQ(block.OpenSharedParamBlock(), 1);
    EXPECT_EQ(BlockText(block.Param()->VidText), L"1234");
    EXPECT_EQ(BlockText(block.Param()->PidText), L"5678");
    EXPECT_FALSE(IsSimDevicePlugged(camera)) << "hidden, as the first left it";
    EXPECT_TRUE(FileExists(ExportFile()));
    first.Close();
    ASSERT_TRUE(first.WaitForExit());
    EXPECT_EQ(first.ExitCode(), 0u);
    EXPECT_TRUE(IsSimDeviceActive(camera));
  }
}

// Another program takes the pipe's name at each point of the start-up. Taken before the broker's
// pipe exists, the broker ends at once without hiding anything; after, it cannot take the name
// from the broker (on Windows its access list grants no instance), and the broker serves on.
// Either way the key is present once the broker has ended, and a broker started after that
// program left serves and hides the camera.
TEST_F(BrokerE2eTest, APipeNameTakenAtAnyPointOfTheStartUpNeverLeavesTheCameraHidden) {
  RegistryEditorStandIn standIn{ExecutableFolder() + L"simregedit.exe"};
  ASSERT_TRUE(standIn.Installed());
  for (StartUpPoint point : kStartUpPoints) {
    SCOPED_TRACE(static_cast<int>(point));
    UnplugSimDevice(camera);
    DeleteFileW(ExportFile().c_str());
    ASSERT_TRUE(PlugSimDevice(camera));
    standIn.ResetRuns();
    {
      BrokerProcess broker(kOneCamera, L" squatted");
      ASSERT_TRUE(broker.Start());
      const ULONGLONG deadline = GetTickCount64() + kStartWaitMs;
      const auto reached = [&] { return StartUpReached(point, broker, standIn); };
      while (!reached() && GetTickCount64() < deadline && !broker.WaitForExit(0)) Sleep(1);
      ASSERT_TRUE(reached());
      // With default security, as any program of the user may.
      UniqueHandle squatter(CreateNamedPipeW(kCommandPipeName, PIPE_ACCESS_INBOUND,
                                             PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                             PIPE_UNLIMITED_INSTANCES, 4, 4, 0, nullptr));
      if (!broker.WaitForExit(500)) {
        // Still running: it has its pipe and is ended as a user would end it.
        while (!broker.Window() && GetTickCount64() < deadline && !broker.WaitForExit(0)) Sleep(1);
        broker.Close();
      }
      ASSERT_TRUE(broker.WaitForExit());
      EXPECT_TRUE(IsSimDeviceActive(camera)) << "the key is present once the broker has ended";
      if (broker.ExitCode() != 0) {
        EXPECT_EQ(standIn.Runs(), 0u) << "refused before the scan";
      }
    }
    // That program leaves: a new broker serves and hides the camera.
    {
      BrokerProcess broker(kOneCamera, L" after");
      ASSERT_NO_FATAL_FAILURE(StartHidingTheCamera(broker));
      broker.Close();
      ASSERT_TRUE(broker.WaitForExit());
      EXPECT_EQ(broker.ExitCode(), 0u);
      EXPECT_TRUE(IsSimDeviceActive(camera));
    }
  }
}

// The single-instance guard's name made first, with default security, by a program without
// elevation: it is no broker's guard, so the broker serves and hides the camera; a second broker
// still ends at once (the first holds the pipe) and touches nothing.
TEST_F(BrokerE2eTest, AGuardNameMadeFirstByAProgramOfTheUserDoesNotStopTheBroker) {
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());
  const std::wstring readyName =
      L"Global\\QelNameHolderReady_" + std::to_wstring(GetCurrentProcessId());
  UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
  ASSERT_TRUE(ready);
  ChildProcess holder = StartUnelevatedHelper(
      L"name_holder.exe", L"mutex " + std::wstring(kBrokerInstanceName) + L" " + readyName);
  ASSERT_TRUE(holder.Started()) << "no limited token to start the other program with";
  struct EndAtScopeExit {
    const ChildProcess& program;
    ~EndAtScopeExit() {
      program.Kill();
      program.Wait(10000);
    }
  } endHolder{holder};
  ASSERT_EQ(WaitForSingleObject(ready.Get(), kStartWaitMs), WAIT_OBJECT_0)
      << "the holder made the name (exit " << holder.ExitCode() << ")";

  BrokerProcess first(kOneCamera, L" first");
  ASSERT_NO_FATAL_FAILURE(StartHidingTheCamera(first));
  EXPECT_TRUE(WaitForTraceLine(reader, "it is not a broker's guard and does not count", 10000,
                               first.Pid()));
  const std::string exported = ReadWholeFile(ExportFile());

  BrokerProcess second(kOneCamera, L" second");
  ASSERT_TRUE(second.Start());
  ASSERT_TRUE(second.WaitForExit(10000)) << "the second ends at once";
  EXPECT_EQ(second.ExitCode(), 1u);
  EXPECT_FALSE(IsSimDevicePlugged(camera)) << "the second broker imported nothing";
  EXPECT_EQ(ReadWholeFile(ExportFile()), exported);
  EXPECT_EQ(SendPipeCommand(CMD_IMPORT_REG), 1) << "the first serves on";
  EXPECT_TRUE(IsSimDeviceActive(camera));
  EXPECT_EQ(SendPipeCommand(CMD_DEL_REG), 1);
  EXPECT_FALSE(IsSimDevicePlugged(camera));

  first.Close();
  ASSERT_TRUE(first.WaitForExit());
  EXPECT_EQ(first.ExitCode(), 0u);
  EXPECT_TRUE(IsSimDeviceActive(camera));
}

class HungEditorTest : public BrokerE2eTest {
 protected:
  void SetUp() override {
    BrokerE2eTest::SetUp();
    ASSERT_TRUE(standIn.Installed()) << "the registry editor stand-in could not be put in place";
    ASSERT_TRUE(reader.Started());
  }
  RegistryEditorStandIn standIn{ExecutableFolder() + L"simregedit.exe"};
  DebugOutputReader reader;
};

// A hung editor fails its command within the bound; the pipe serves the next command, and the
// shutdown still brings the key back.
TEST_F(HungEditorTest, CommandFailsWithinItsBoundAndThePipeServesOn) {
  ASSERT_TRUE(PlugSimDevice(camera));
  const KeySnapshot before = SnapshotOf(camera);
  BrokerProcess broker(kOneCamera);
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(broker.WaitUntilServing());
  ASSERT_FALSE(IsSimDevicePlugged(camera));
  ASSERT_GE(standIn.Runs(), 1u) << "the start-up export went through the stand-in";

  standIn.SetHang(true);
  standIn.ResetRuns();
  EXPECT_EQ(SendPipeCommand(CMD_IMPORT_REG), 1) << "completed within the client's wait";
  EXPECT_EQ(standIn.Runs(), 1u);
  EXPECT_FALSE(IsSimDevicePlugged(camera)) << "the import failed";
  EXPECT_TRUE(WaitForTraceLine(reader, "ImportDeviceKey: the registry editor did not end within",
                               10000, broker.Pid()));
  EXPECT_EQ(CountProcesses(L"regedit.exe"), 0) << "the hung editor was ended";

  standIn.SetHang(false);
  EXPECT_EQ(SendPipeCommand(CMD_IMPORT_REG), 1);
  EXPECT_TRUE(IsSimDevicePlugged(camera));
  EXPECT_EQ(SendPipeCommand(CMD_DEL_REG), 1);
  EXPECT_FALSE(IsSimDevicePlugged(camera));

  broker.Close();
  ASSERT_TRUE(broker.WaitForExit());
  EXPECT_EQ(broker.ExitCode(), 0u);
  EXPECT_EQ(SnapshotOf(camera), before);
}

// An editor that writes the key's first line and then hangs past its bound: the good export
// stays, the key is not deleted, and an import later brings the camera back active.
TEST_F(HungEditorTest, ACutExportNeverReplacesTheGoodOne) {
  BrokerProcess broker(kOneCamera);
  ASSERT_NO_FATAL_FAILURE(StartHidingTheCamera(broker));
  const std::string good = ReadWholeFile(ExportFile());
  ASSERT_FALSE(good.empty());
  ASSERT_EQ(SendPipeCommand(CMD_IMPORT_REG), 1);
  ASSERT_TRUE(IsSimDeviceActive(camera));

  standIn.SetCutExport(true);
  standIn.ResetRuns();
  broker.Send(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC);  // a resume always exports again
  EXPECT_GE(standIn.Runs(), 1u);
  EXPECT_TRUE(
      WaitForTraceLine(reader, "did not end in time; its output is dropped", 10000, broker.Pid()));
  EXPECT_EQ(CountProcesses(L"regedit.exe"), 0);
  EXPECT_EQ(ReadWholeFile(ExportFile()), good);
  EXPECT_FALSE(FileExists(ExportFile() + L".new"));
  EXPECT_TRUE(IsSimDeviceActive(camera)) << "no new export, so the key stays";

  standIn.SetCutExport(false);
  ASSERT_EQ(SendPipeCommand(CMD_DEL_REG), 1) << "the good export of the same key still counts";
  ASSERT_FALSE(IsSimDevicePlugged(camera));
  ASSERT_EQ(SendPipeCommand(CMD_IMPORT_REG), 1);
  EXPECT_TRUE(IsSimDeviceActive(camera));
}

// A hung editor at shutdown does not keep the broker from ending.
TEST_F(HungEditorTest, ShutdownEndsDespiteAHungEditor) {
  ASSERT_TRUE(PlugSimDevice(camera));
  BrokerProcess broker(kOneCamera);
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(broker.WaitUntilServing());
  standIn.SetHang(true);
  broker.Close();
  EXPECT_TRUE(broker.WaitForExit(kExitWaitMs + 20000));
  EXPECT_EQ(CountProcesses(L"regedit.exe"), 0);
  EXPECT_TRUE(FileExists(ExportFile())) << "the export stays for a later import";
}

// The camera moves to another port and the first export of its new key fails (an editor that
// writes a cut file and hangs): the new key stays visible, and the next device change exports it
// again. With a working editor the new key is then hidden and exported, and the close restores
// the new key, not the old port's.
TEST_F(HungEditorTest, AFailedExportAfterAPortChangeIsTriedAgain) {
  BrokerProcess broker(kOneCamera);
  ASSERT_NO_FATAL_FAILURE(StartHidingTheCamera(broker));

  standIn.SetCutExport(true);
  ASSERT_TRUE(PlugSimDevice(other));
  broker.Send(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED);
  EXPECT_TRUE(
      WaitForTraceLine(reader, "did not end in time; its output is dropped", 10000, broker.Pid()));
  EXPECT_TRUE(IsSimDeviceActive(other)) << "no export of the new key, so it stays";

  standIn.SetCutExport(false);
  standIn.ResetRuns();
  ResetEvent(scanUsb.Get());
  broker.Send(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED);
  EXPECT_EQ(standIn.Runs(), 1u) << "exported again, not taken for the same camera";
  EXPECT_FALSE(IsSimDevicePlugged(other)) << "hidden on its own export";
  EXPECT_TRUE(IsSet(scanUsb));
  const std::string exported = ReadWholeFile(ExportFile());
  EXPECT_TRUE(Holds(exported, other.instance)) << "the export holds the new key";
  EXPECT_FALSE(Holds(exported, camera.instance));

  broker.Close();
  ASSERT_TRUE(broker.WaitForExit());
  EXPECT_TRUE(IsSimDeviceActive(other)) << "the new key comes back";
  EXPECT_FALSE(IsSimDevicePlugged(camera)) << "the old port's key does not";
}

}  // namespace

#include "device_key.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "debug_output_reader.h"
#include "export_file.h"
#include "run_hidden.h"
#include "sim_device.h"
#include "sim_regedit.h"
#include "test_process.h"
#include "trace_lines.h"
#include "windows_version.h"

namespace {

TEST(InstanceText, TakesTheTextBetweenTheMarkers) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"##?#usb#vid_1234&pid_5678&mi_00#7&1a2b3c4d&0&0000#{6994ad05-93ef-11d0-a3cc-00a0c9223196}",
       L"7&1a2b3c4d&0&0000"},
      {L"##?#usb#vid_1234&pid_5678#5&abc&0&1#{6994ad05-93ef-11d0-a3cc-00a0c9223196}",
       L"sb#vid_1234&pid_5678#5&abc&0&1"},
      {L"##?#usb#vid_1234&pid_5678&MI_00#7&1#{6994ad05-93ef}", L"sb#vid_1234&pid_5678&MI_00#7&1"},
      {L"##?#usb#vid_1234&pid_5678&mi_00#7&1#{6994AD05-93EF}", L""},
      {L"##?#{6994ad05", L""},
      {L"", L""},
  };
  for (const auto& [name, instance] : cases)
    EXPECT_EQ(InstanceTextFromKeyName(name), instance) << name;
}

void WriteAnsi(const std::wstring& path, const std::string& text) {
  std::ofstream out(path.c_str(), std::ios::binary);
  out << text;
}

const std::string kClassKey =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
    "{6994AD05-93EF-11D0-A3CC-00A0C9223196}";

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The start of an export, as an editor writes it before the key's values.
std::string ExportHeadOf(const std::wstring& subkey) {
  return "REGEDIT4\r\n\r\n[" + kClassKey + "\\" + Narrow(subkey) + "]\r\n";
}

// A whole export of the key that the registry editor could have written.
std::string ExportTextOf(const std::wstring& subkey) {
  return ExportHeadOf(subkey) + "\"a\"=\"b\"\r\n\r\n[" + kClassKey + "\\" + Narrow(subkey) +
         "\\Control]\r\n\"ReferenceCount\"=dword:00000001\r\n";
}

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

// Removes the folder with everything in it.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path);
      else
        DeleteFileW(path.c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

class KeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    dir = std::wstring(folder) + L"qel keeper test " + std::to_wstring(GetCurrentProcessId());
    RemoveTree(dir);
    CreateDirectoryW(dir.c_str(), nullptr);
    recordKey = L"SOFTWARE\\QEL\\KeeperTest " + std::to_wstring(GetCurrentProcessId());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, recordKey.c_str());
    keeper.SetExportFolder(dir, recordKey);
    keeper.SetRetryWaitMs(0);
    UnplugSimDevice(first);
    UnplugSimDevice(second);
    second.instance = L"7&2b2b2b2b&0&0000";
    if (TakesTheFolderAtOnce()) {
      ASSERT_TRUE(TakeFolder());
    }
  }
  void TearDown() override {
    UnplugSimDevice(first);
    UnplugSimDevice(second);
    keeper.SetExportFolder(dir, recordKey);  // lets go of the folder it holds
    RemoveTree(dir);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, recordKey.c_str());
  }
  virtual bool TakesTheFolderAtOnce() const { return true; }
  // The keeper's first check takes its export folder; exportPath is the export file in it.
  bool TakeFolder() {
    std::wstring problem;
    const bool taken = keeper.Folder().CheckBeforeUse(problem);
    exportPath = keeper.ExportPath();
    return taken;
  }
  std::wstring RecordedFolder() {
    wchar_t value[1024] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    RegGetValueW(HKEY_LOCAL_MACHINE, recordKey.c_str(), kExportFolderRecordValue, RRF_RT_REG_SZ,
                 nullptr, value, &size);
    return value;
  }
  CurrentCamera CameraOf(const SimDeviceId& id) { return {id.vid, id.pid, id.instance}; }
  // Records every editor run; the run numbered writeOnRun writes text where the editor would.
  // Every run ends as outcome says.
  void RecordRuns(int writeOnRun = 0, const std::string& text = "",
                  EditorOutcome outcome = EditorOutcome::EndedWell) {
    keeper.SetEditorRunner([this, writeOnRun, text, outcome](
                               const std::wstring& program, const std::wstring& parameters,
                               const std::wstring& verb, DWORD timeoutMs) {
      runs.push_back({program, parameters, verb, timeoutMs});
      if (writeOnRun && static_cast<int>(runs.size()) == writeOnRun)
        WriteAnsi(keeper.ExportTempPath(), text);
      if (duringRun) duringRun();
      return outcome;
    });
  }
  void UseRealEditor() { keeper.SetEditorRunner(DeviceKeyKeeper::DefaultEditorRunner()); }
  bool ExportExists() { return GetFileAttributesW(exportPath.c_str()) != INVALID_FILE_ATTRIBUTES; }
  bool TempExists() {
    return GetFileAttributesW(keeper.ExportTempPath().c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  struct Run {
    std::wstring program, parameters, verb;
    DWORD timeoutMs;
  };
  std::vector<Run> runs;
  std::function<void()> duringRun;
  std::wstring dir, recordKey, exportPath;
  DeviceKeyKeeper keeper;
  SimDeviceId first, second;
};

TEST_F(KeeperTest, FindsOnlyActiveKeysAndTheFirstInOrder) {
  std::wstring instance = L"stale";
  EXPECT_EQ(FindActiveInstance(L"1234", L"5678", instance), 0);
  EXPECT_EQ(instance, L"");
  ASSERT_TRUE(PlugSimDevice(second));
  ASSERT_TRUE(SetSimDeviceActive(second, false));
  EXPECT_EQ(FindActiveInstance(L"1234", L"5678", instance), 0);
  ASSERT_TRUE(SetSimDeviceActive(second, true));
  ASSERT_TRUE(PlugSimDevice(first));
  EXPECT_EQ(FindActiveInstance(L"1234", L"5678", instance), 1);
  EXPECT_EQ(instance, first.instance) << "first key in enumeration order";
  EXPECT_EQ(FindActiveInstance(L"1234", L"9999", instance), 0);
  EXPECT_EQ(FindInterfaceKey(L"1234", L"5678", second.instance), SimInterfaceKeyName(second));
  EXPECT_EQ(FindInterfaceKey(L"1234", L"5678", L"7&nothing"), L"");
}

// A key that a client's import brought back while its port's camera was unplugged stays under the
// class key, first in order, beside the camera's key on its new port: the scan takes the new
// port's key, which the export and the delete after it then hide.
TEST_F(KeeperTest, TheScanTakesTheKeyOfAPresentDeviceOnly) {
  ASSERT_TRUE(PlugSimDevice(first));
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, SimEnumKeyPath(first).c_str()), ERROR_SUCCESS);
  ASSERT_TRUE(PlugSimDevice(second));
  std::wstring instance;
  ASSERT_EQ(FindActiveInstance(L"1234", L"5678", instance), 1);
  EXPECT_EQ(instance, second.instance);
  const CurrentCamera found{L"1234", L"5678", instance};
  UseRealEditor();
  EXPECT_TRUE(keeper.ExportDeviceKey(found));
  keeper.DeleteDeviceKey(found);
  EXPECT_FALSE(IsSimDevicePlugged(second)) << "the camera on its new port is hidden";
  EXPECT_TRUE(IsSimDevicePlugged(first)) << "the stale key is left as it was";
}

TEST_F(KeeperTest, ExportRunsTheEditorByFullPathUntilTheFileExists) {
  ASSERT_TRUE(PlugSimDevice(first));
  RecordRuns(3, ExportTextOf(SimInterfaceKeyName(first)));
  EXPECT_TRUE(keeper.ExportDeviceKey(CameraOf(first)));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].program, RegistryEditorPath());
  EXPECT_NE(runs[0].program.find(L":\\"), std::wstring::npos) << runs[0].program;
  EXPECT_EQ(runs[0].parameters, L"/e:a \"" + keeper.EditorTempPath() + L"\" \"" +
                                    kDeviceClassKeyFull + L"\\" + SimInterfaceKeyName(first) +
                                    L"\"");
  EXPECT_EQ(_wcsicmp(keeper.EditorTempPath().c_str(), (exportPath + L".new").c_str()), 0)
      << "the folder's own path: no link lies in it here";
  EXPECT_EQ(runs[0].verb, L"runas");
  EXPECT_EQ(runs[0].timeoutMs, kEditorRunTimeoutMs);
  EXPECT_EQ(ReadWholeFile(exportPath), ExportTextOf(SimInterfaceKeyName(first)));
  EXPECT_FALSE(TempExists()) << "moved into place";
}

TEST_F(KeeperTest, ExportWithoutActiveKeyKeepsThePreviousFile) {
  WriteAnsi(exportPath, "REGEDIT4\r\n");
  RecordRuns();
  keeper.ExportDeviceKey(CameraOf(first));
  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(ExportExists());
}

// Ten runs without a file, a run that did not end well, or a file the check refuses: the last
// good export stays as it was, and what the editor wrote is gone.
TEST_F(KeeperTest, FailedExportsKeepThePreviousFile) {
  ASSERT_TRUE(PlugSimDevice(first));
  const std::wstring subkey = SimInterfaceKeyName(first);
  const std::string previous = ExportTextOf(subkey);
  const std::string control = "[" + kClassKey + "\\" + Narrow(subkey) + "\\Control]\r\n";
  struct Case {
    const char* name;
    int writeOnRun;
    std::string text;
    EditorOutcome outcome;
    size_t runs;
  };
  const Case cases[] = {
      {"never written", 0, "", EditorOutcome::EndedWell, 10},
      {"other keys", 1, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Planted]\r\n",
       EditorOutcome::EndedWell, 1},
      {"not the camera's key", 1, ExportTextOf(SimInterfaceKeyName(second)),
       EditorOutcome::EndedWell, 1},
      {"not a registry file", 1, "not a registry file", EditorOutcome::EndedWell, 1},
      {"cut after the key's line", 1, ExportHeadOf(subkey), EditorOutcome::EndedWell, 1},
      {"no ReferenceCount", 1, ExportHeadOf(subkey) + control, EditorOutcome::EndedWell, 1},
      {"ReferenceCount cut", 1, ExportHeadOf(subkey) + control + "\"ReferenceCount\"=dword:000",
       EditorOutcome::EndedWell, 1},
      {"ReferenceCount 0", 1,
       ExportHeadOf(subkey) + control + "\"ReferenceCount\"=dword:00000000\r\n",
       EditorOutcome::EndedWell, 1},
      // Whole text, but from a run that did not end well: never read. Each run is retried.
      {"timed out", 1, ExportTextOf(subkey), EditorOutcome::TimedOut, 10},
      {"failed", 1, ExportTextOf(subkey), EditorOutcome::Failed, 10},
      {"not started", 0, "", EditorOutcome::NotStarted, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAnsi(exportPath, previous);
    runs.clear();
    RecordRuns(c.writeOnRun, c.text, c.outcome);
    EXPECT_FALSE(keeper.ExportDeviceKey(CameraOf(first)));
    EXPECT_EQ(runs.size(), c.runs);
    EXPECT_EQ(ReadWholeFile(exportPath), previous);
    EXPECT_FALSE(TempExists());
  }
  // A timed-out run's output is dropped even when the next run writes nothing.
  WriteAnsi(exportPath, previous);
  runs.clear();
  keeper.SetEditorRunner([this](const std::wstring& program, const std::wstring& parameters,
                                const std::wstring& verb, DWORD timeoutMs) {
    runs.push_back({program, parameters, verb, timeoutMs});
    if (runs.size() == 1) {
      WriteAnsi(keeper.ExportTempPath(), ExportTextOf(SimInterfaceKeyName(first)));
      return EditorOutcome::TimedOut;
    }
    return EditorOutcome::EndedWell;
  });
  EXPECT_FALSE(keeper.ExportDeviceKey(CameraOf(first)));
  EXPECT_EQ(runs.size(), 10u);
  EXPECT_EQ(ReadWholeFile(exportPath), previous);
}

// The real editor: an export, ten failing runs, and the key still comes back from the first.
TEST_F(KeeperTest, ImportAfterTenFailedRunsRestoresTheLastGoodExport) {
  ASSERT_TRUE(PlugSimDevice(first));
  keeper.ExportDeviceKey(CameraOf(first));
  ASSERT_TRUE(ExportExists());
  const std::string good = ReadWholeFile(exportPath);
  RecordRuns();
  keeper.ExportDeviceKey(CameraOf(first));
  ASSERT_EQ(runs.size(), 10u);
  EXPECT_EQ(ReadWholeFile(exportPath), good);
  keeper.DeleteDeviceKey(CameraOf(first));
  ASSERT_FALSE(IsSimDevicePlugged(first)) << "the kept export still counts as valid";
  UseRealEditor();
  keeper.ImportDeviceKey();
  EXPECT_TRUE(IsSimDevicePlugged(first));
  EXPECT_TRUE(IsSimDeviceActive(first));
}

TEST_F(KeeperTest, ExportWithinItsTimeBoundTakesFewerRuns) {
  ASSERT_TRUE(PlugSimDevice(first));
  keeper.SetTimeBounds(300, 1000);
  keeper.SetEditorRunner([this](const std::wstring& program, const std::wstring& parameters,
                                const std::wstring& verb, DWORD timeoutMs) {
    runs.push_back({program, parameters, verb, timeoutMs});
    Sleep(timeoutMs);  // as an editor that hangs until it is ended
    return EditorOutcome::TimedOut;
  });
  keeper.ExportDeviceKey(CameraOf(first));
  EXPECT_GE(runs.size(), 2u);
  EXPECT_LT(runs.size(), 10u);
  for (const Run& run : runs) EXPECT_LE(run.timeoutMs, 300u);
}

TEST_F(KeeperTest, ImportRefusesFilesWithKeysOutsideTheClassKey) {
  RecordRuns();
  keeper.ImportDeviceKey();
  EXPECT_TRUE(runs.empty()) << "no export file, nothing to import";
  WriteAnsi(exportPath,
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Planted]\r\n\"a\"=\"b\"\r\n");
  keeper.ImportDeviceKey();
  EXPECT_TRUE(runs.empty());
  const std::string classKey =
      "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
      "{6994AD05-93EF-11D0-A3CC-00A0C9223196}";
  WriteAnsi(exportPath, "REGEDIT4\r\n\r\n[" + classKey + "\\##?#x]\r\n\"a\"=\"[b]\"\r\n");
  keeper.ImportDeviceKey();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].parameters, L"/s \"" + keeper.EditorExportPath() + L"\"");
  EXPECT_EQ(runs[0].timeoutMs, kEditorRunTimeoutMs);
}

// While the editor imports, the checked file can be neither changed, replaced nor moved away.
TEST_F(KeeperTest, ImportHoldsTheCheckedFileWhileTheEditorRuns) {
  WriteAnsi(exportPath, ExportTextOf(L"##?#held"));
  const std::wstring planted = dir + L"\\planted.reg";
  WriteAnsi(planted, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Planted]\r\n");
  struct Attempts {
    bool write, remove, replace, rename;
  } attempts{};
  duringRun = [&] {
    UniqueHandle writer(CreateFileW(exportPath.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    attempts.write = writer.Valid();
    attempts.remove = DeleteFileW(exportPath.c_str()) != FALSE;
    attempts.replace =
        MoveFileExW(planted.c_str(), exportPath.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    attempts.rename = MoveFileW(exportPath.c_str(), (dir + L"\\away.reg").c_str()) != FALSE;
  };
  RecordRuns();
  keeper.ImportDeviceKey();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(attempts.write);
  EXPECT_FALSE(attempts.remove);
  EXPECT_FALSE(attempts.replace);
  EXPECT_FALSE(attempts.rename);
  EXPECT_EQ(ReadWholeFile(exportPath), ExportTextOf(L"##?#held"));
  DeleteFileW(planted.c_str());
  DeleteFileW((dir + L"\\away.reg").c_str());
}

// Files that are reached another way, or that another program may still write, are not imported.
TEST_F(KeeperTest, ImportRefusesFilesReachedTwiceOrInUse) {
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());
  RecordRuns();
  const std::string text = ExportTextOf(L"##?#x");

  WriteAnsi(exportPath, text);
  const std::wstring link = dir + L"\\second name.reg";
  ASSERT_TRUE(CreateHardLinkW(link.c_str(), exportPath.c_str(), nullptr));
  keeper.ImportDeviceKey();
  EXPECT_TRUE(runs.empty()) << "a second link";
  EXPECT_TRUE(WaitForTraceLine(reader, "refused: it has 2 links"));
  DeleteFileW(link.c_str());

  UniqueHandle writer(CreateFileW(exportPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  keeper.ImportDeviceKey();
  EXPECT_TRUE(runs.empty()) << "open for writing elsewhere";
  EXPECT_TRUE(WaitForTraceLine(reader, "refused: it is in use by another program"));
  writer.Reset();

  keeper.ImportDeviceKey();
  EXPECT_EQ(runs.size(), 1u) << "the same file, now left alone";
}

// Exactly the accounts of the SID texts.
std::vector<std::vector<BYTE>> SidsOf(std::initializer_list<const wchar_t*> texts) {
  std::vector<std::vector<BYTE>> sids;
  for (const wchar_t* text : texts) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text, &sid)) continue;
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    sids.emplace_back(bytes, bytes + GetLengthSid(sid));
    LocalFree(sid);
  }
  return sids;
}

using SecurityCheck = bool (*)(PSECURITY_DESCRIPTOR, const TrustedAccounts&, std::wstring&);

// Each descriptor text against its verdict; a refusal always names its reason.
template <size_t N>
void ExpectVerdicts(SecurityCheck check, const TrustedAccounts& trusted,
                    const std::pair<const wchar_t*, bool> (&cases)[N]) {
  for (const auto& [sddl, expected] : cases) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                     &descriptor, nullptr))
        << sddl;
    std::wstring problem;
    EXPECT_EQ(check(descriptor, trusted, problem), expected) << sddl;
    EXPECT_EQ(problem.empty(), expected) << sddl;
    LocalFree(descriptor);
  }
}

TEST(FileSecurity, TrustsOnlyFilesNobodyElseMayChange) {
  const std::vector<std::vector<BYTE>> sids =
      SidsOf({L"S-1-5-18", L"S-1-5-32-544", L"S-1-5-21-1-2-3-1000"});
  ASSERT_EQ(sids.size(), 3u);
  const TrustedAccounts trusted(sids);
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"O:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;WD)", true},
      {L"O:S-1-5-21-1-2-3-1000D:(A;;FA;;;S-1-5-21-1-2-3-1000)(A;;0x1200a9;;;WD)", true},
      {L"O:BAD:(D;;FA;;;WD)(A;;FA;;;BA)", true},
      {L"O:BAD:(A;OICIIO;FA;;;WD)(A;;FA;;;BA)", true},   // passes on to children only
      {L"O:S-1-5-21-9-9-9-1001D:P(A;;FA;;;SY)", false},  // another owner
      {L"O:BAD:P(A;;FA;;;SY)(A;;FW;;;BU)", false},
      {L"O:BAD:(A;;SD;;;WD)", false},
      {L"O:BAD:(A;;WD;;;WD)", false},
      {L"O:BAD:(A;;WO;;;WD)", false},
      {L"O:BAD:(A;;GA;;;WD)", false},
      {L"O:BAD:(A;;GW;;;S-1-5-21-9-9-9-1001)", false},
      {L"O:BAD:(A;;0x2;;;WD)", false},  // append
      {L"O:BA", false},                 // no access list at all
  };
  ExpectVerdicts(IsTrustedFileSecurity, trusted, cases);
  // A null access list grants everything to everyone.
  SECURITY_DESCRIPTOR open{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorOwner(&open, const_cast<BYTE*>(sids[1].data()), FALSE));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
  std::wstring problem;
  EXPECT_FALSE(IsTrustedFileSecurity(&open, trusted, problem));
}

TEST(FolderSecurity, TrustsOnlyFoldersThatOnlySystemAndAdministratorsMayChange) {
  const TrustedAccounts trusted(SidsOf({L"S-1-5-18", L"S-1-5-32-544"}));
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true},  // as the broker makes it
      {L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", true},  // users read
      {L"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;GR;;;WD)", true},
      // The same user's unelevated programs run under the user's account.
      {L"O:S-1-5-21-1-2-3-1000D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},
      {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-1-2-3-1000)", false},
      {L"O:BAD:P(A;OICI;FA;;;BA)(A;;DC;;;BU)", false},        // delete what it holds
      {L"O:BAD:P(A;OICI;FA;;;BA)(A;;0x2;;;BU)", false},       // add a file
      {L"O:BAD:P(A;OICI;FA;;;BA)(A;;0x4;;;BU)", false},       // add a folder
      {L"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;FA;;;BU)", false},  // the files yet to come
      {L"O:BAD:P(A;OICI;FA;;;BA)(A;;SD;;;BU)", false},
      {L"O:BA", false},
  };
  ExpectVerdicts(IsTrustedFolderSecurity, trusted, cases);
}

SecurityDescriptorPtr DescriptorOf(const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr);
  return SecurityDescriptorPtr(descriptor);
}

// Security as Windows shows it on an NTFS volume: what an unelevated program of the user made is
// owned by the user and open to everyone; every folder the broker made, and every file in it, is
// as the broker and the elevated editor make them; tests name other answers by path. Wine keeps
// neither, so there the real readers take the other path (below).
constexpr wchar_t kUserOwnedOpen[] =
    L"O:S-1-5-21-0-0-0-1000D:P(A;OICI;FA;;;S-1-5-21-0-0-0-1000)(A;OICI;FA;;;WD)";
constexpr wchar_t kBrokerFolder[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
constexpr wchar_t kBrokerFile[] = L"O:BAD:(A;ID;FA;;;SY)(A;ID;FA;;;BA)";
// Under the "object creator" owner policy: a file the elevated editor made afresh belongs to the
// user (its access list comes from the folder), while one it overwrote in place keeps the owner
// and the access list the broker made it with.
constexpr wchar_t kMadeByTheEditorForTheUser[] =
    L"O:S-1-5-21-0-0-0-1000D:(A;ID;FA;;;SY)(A;ID;FA;;;BA)";
constexpr wchar_t kMadeByTheBroker[] = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";

// The file path an editor run is given: the first quoted text of its parameters.
std::wstring EditorFileOf(const std::wstring& parameters) {
  const size_t open = parameters.find(L'"');
  return parameters.substr(open + 1, parameters.find(L'"', open + 1) - open - 1);
}

class WindowsSecurityKeeperTest : public KeeperTest {
 protected:
  bool TakesTheFolderAtOnce() const override { return false; }
  void SetUp() override {
    KeeperTest::SetUp();
    UseNtfsReaders(keeper);
  }
  void UseNtfsReaders(DeviceKeyKeeper& k) {
    k.Folder().SetVolumeReader([](const std::wstring&) { return true; });
    k.Folder().SetSecurityReader([this](HANDLE object, const std::wstring& path) {
      if (unreadable > 0) {
        --unreadable;
        return SecurityDescriptorPtr();
      }
      // What the user made is known by what it is, not by its path: a path may lead elsewhere.
      if (planted.count(IdOf(object))) return DescriptorOf(kUserOwnedOpen);
      if (madeByTheEditor.count(IdOf(object))) return DescriptorOf(kMadeByTheEditorForTheUser);
      if (madeByTheBroker.count(IdOf(object))) return DescriptorOf(kMadeByTheBroker);
      const auto named = answers.find(path);
      if (named != answers.end()) return DescriptorOf(named->second);
      BY_HANDLE_FILE_INFORMATION info{};
      GetFileInformationByHandle(object, &info);
      return DescriptorOf(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? kBrokerFolder
                                                                           : kBrokerFile);
    });
  }
  static std::pair<DWORD, ULONGLONG> IdOf(HANDLE object) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(object, &info)) return {};
    return {info.dwVolumeSerialNumber,
            (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  }
  static std::pair<DWORD, ULONGLONG> IdOf(const std::wstring& path) {
    UniqueHandle object(CreateFileW(path.c_str(), READ_CONTROL,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return IdOf(object.Get());
  }
  // Makes the folder as an unelevated program of the user would, with an export file in it: the
  // user's own, or one an elevated program once wrote that the user moved in.
  void Plant(const std::wstring& folder, const std::string& text, bool fileOfTheUser = true) {
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    WriteAnsi(folder + L"\\usbdev_video.reg", text);
    planted.insert(IdOf(folder));
    if (fileOfTheUser) planted.insert(IdOf(folder + L"\\usbdev_video.reg"));
  }
  void Record(const std::wstring& folder) {
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, recordKey.c_str(), kExportFolderRecordValue, REG_SZ,
                        folder.c_str(), static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
  }

  // Runs the editor as the "object creator" owner policy would have it: the output file that was
  // there before the run is the broker's, one that is there afterwards under another identity the
  // editor made afresh. Every such pair is kept in made.
  DeviceKeyKeeper::EditorRunner UnderObjectCreatorPolicy(DeviceKeyKeeper::EditorRunner editor) {
    return [this, editor](const std::wstring& program, const std::wstring& parameters,
                          const std::wstring& verb, DWORD timeoutMs) {
      // A file's identity may be one a removed file had (the volume reuses it): it tells of the
      // file that has it now.
      const auto before = IdOf(keeper.ExportTempPath());
      if (before != kNoFile) {
        madeByTheEditor.erase(before);
        madeByTheBroker.insert(before);
      }
      const EditorOutcome outcome = editor(program, parameters, verb, timeoutMs);
      const auto after = IdOf(keeper.ExportTempPath());
      if (after != kNoFile && after != before) {
        madeByTheBroker.erase(after);
        madeByTheEditor.insert(after);
      }
      made.push_back({before, after});
      return outcome;
    };
  }

  static constexpr std::pair<DWORD, ULONGLONG> kNoFile{};
  std::set<std::pair<DWORD, ULONGLONG>> planted;
  std::set<std::pair<DWORD, ULONGLONG>> madeByTheBroker, madeByTheEditor;
  std::vector<std::pair<std::pair<DWORD, ULONGLONG>, std::pair<DWORD, ULONGLONG>>> made;
  std::map<std::wstring, const wchar_t*> answers;
  int unreadable = 0;  // so many reads fail before they answer again
};

// The eight names an earlier broker used, made in advance by another program with an export of
// the camera in each: the broker makes a folder of a fresh name, exports there and hides the key,
// and a broker started after this one ended without its restore finds that export by the record.
TEST_F(WindowsSecurityKeeperTest, EightPlantedFolderNamesDoNotStopTheExport) {
  const std::string plantedText = ExportTextOf(SimInterfaceKeyName(first));
  std::vector<std::wstring> plantedFolders;
  for (int i = 0; i < 8; ++i) {
    plantedFolders.push_back(dir + L"\\QELRegistryTool" +
                             (i == 0 ? std::wstring() : L"." + std::to_wstring(i)));
    ASSERT_NO_FATAL_FAILURE(Plant(plantedFolders.back(), plantedText));
  }
  ASSERT_TRUE(PlugSimDevice(first));
  UseRealEditor();
  ASSERT_TRUE(keeper.ExportDeviceKey(CameraOf(first)));
  const std::wstring folder = keeper.Folder().Path();
  const std::wstring prefix = dir + L"\\QELRegistryTool.";
  EXPECT_EQ(folder.rfind(prefix, 0), 0u) << folder;
  EXPECT_EQ(folder.size(), prefix.size() + 32) << "a fresh name nobody could take first";
  EXPECT_EQ(RecordedFolder(), folder);
  keeper.DeleteDeviceKey(CameraOf(first));
  EXPECT_FALSE(IsSimDevicePlugged(first)) << "hidden on the broker's own export";
  for (const std::wstring& planted : plantedFolders)
    EXPECT_EQ(ReadWholeFile(planted + L"\\usbdev_video.reg"), plantedText) << "left as it was";

  keeper.SetExportFolder(dir, recordKey);  // ended without its restore
  DeviceKeyKeeper later;
  later.SetExportFolder(dir, recordKey);
  UseNtfsReaders(later);
  unreadable = 1;
  later.ImportDeviceKey();
  EXPECT_FALSE(IsSimDevicePlugged(first));
  EXPECT_EQ(RecordedFolder(), folder) << "a folder that could not be checked is kept for later";
  later.ImportDeviceKey();
  EXPECT_EQ(later.Folder().Path(), folder);
  EXPECT_TRUE(IsSimDeviceActive(first)) << "restored from the recorded folder";
}

// A record that names a folder of the user's (the broker's own was removed after it ended and
// the user made one of that name): never read; a fresh folder is made and recorded.
TEST_F(WindowsSecurityKeeperTest, ARecordedFolderOfTheUserIsNeverUsed) {
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());
  const std::wstring plantedFolder = dir + L"\\QELRegistryTool.0123456789abcdef0123456789abcdef";
  ASSERT_NO_FATAL_FAILURE(Plant(plantedFolder, ExportTextOf(SimInterfaceKeyName(first))));
  ASSERT_NO_FATAL_FAILURE(Record(plantedFolder));
  RecordRuns();
  keeper.ImportDeviceKey();
  EXPECT_TRUE(runs.empty()) << "the planted export is not imported";
  EXPECT_TRUE(WaitForTraceLine(reader, "is refused: its owner is not trusted"));
  EXPECT_NE(keeper.Folder().Path(), plantedFolder);
  EXPECT_EQ(RecordedFolder(), keeper.Folder().Path());
  // A record of a folder elsewhere than the temporary folder is not ours either.
  keeper.SetExportFolder(dir + L"\\other", recordKey);
  CreateDirectoryW((dir + L"\\other").c_str(), nullptr);
  ASSERT_TRUE(TakeFolder());
  EXPECT_EQ(keeper.Folder().Path().rfind(dir + L"\\other\\QELRegistryTool.", 0), 0u);
}

// A folder of the broker's whose access list was opened later is refused while it stays so, and
// stays the export's folder: the key comes back from it once it may be trusted again.
TEST_F(WindowsSecurityKeeperTest, AFolderChangedSinceIsRefusedButNeverLeft) {
  ASSERT_TRUE(PlugSimDevice(first));
  RecordRuns(1, ExportTextOf(SimInterfaceKeyName(first)));
  ASSERT_TRUE(keeper.ExportDeviceKey(CameraOf(first)));
  const std::wstring folder = keeper.Folder().Path();
  answers[folder] = kUserOwnedOpen;
  keeper.DeleteDeviceKey(CameraOf(first));
  EXPECT_TRUE(IsSimDeviceActive(first)) << "the export in the changed folder does not count";
  EXPECT_EQ(keeper.Folder().Path(), folder);
  answers.erase(folder);
  keeper.DeleteDeviceKey(CameraOf(first));
  EXPECT_FALSE(IsSimDevicePlugged(first));
  EXPECT_EQ(RecordedFolder(), folder);
}

// A check that fails once while the camera is hidden (its security could not be read) refuses
// that one import; the shutdown's import restores the key from the same folder.
TEST_F(WindowsSecurityKeeperTest, OneFailedFolderCheckWhileHiddenTheShutdownRestoresTheKey) {
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());
  ASSERT_TRUE(PlugSimDevice(first));
  UseRealEditor();
  ASSERT_TRUE(keeper.ExportDeviceKey(CameraOf(first)));
  keeper.DeleteDeviceKey(CameraOf(first));
  ASSERT_FALSE(IsSimDevicePlugged(first));
  const std::wstring folder = keeper.Folder().Path();
  unreadable = 1;
  keeper.ImportDeviceKey();
  EXPECT_FALSE(IsSimDevicePlugged(first));
  EXPECT_TRUE(WaitForTraceLine(reader, "is refused: its security cannot be read"));
  EXPECT_EQ(keeper.Folder().Path(), folder);
  keeper.ImportDeviceKey();
  EXPECT_TRUE(IsSimDeviceActive(first));
}

// An export file, or an editor's output, that the user owns or that others may change: never
// imported, never published, and no key is deleted on its word.
TEST_F(WindowsSecurityKeeperTest, FilesTheUserOwnsOrOthersMayChangeAreRefused) {
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());
  ASSERT_TRUE(TakeFolder());
  const std::string whole = ExportTextOf(SimInterfaceKeyName(first));
  const std::string previous = whole + "\"previous\"=\"1\"\r\n";
  const std::pair<const wchar_t*, const char*> cases[] = {
      {L"O:S-1-5-21-0-0-0-1000D:P(A;;FA;;;SY)(A;;FA;;;BA)", "its owner is not trusted"},
      {L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;WD)", "others may change it"},
  };
  for (const auto& [sddl, reason] : cases) {
    SCOPED_TRACE(reason);
    ASSERT_TRUE(PlugSimDevice(first));
    WriteAnsi(exportPath, whole);
    answers[exportPath] = sddl;
    runs.clear();
    RecordRuns();
    keeper.ImportDeviceKey();
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(WaitForTraceLine(reader, std::string("refused: ") + reason));
    keeper.DeleteDeviceKey(CameraOf(first));
    EXPECT_TRUE(IsSimDeviceActive(first));

    answers.erase(exportPath);
    WriteAnsi(exportPath, previous);
    answers[keeper.ExportTempPath()] = sddl;
    RecordRuns(1, whole);
    EXPECT_FALSE(keeper.ExportDeviceKey(CameraOf(first)));
    EXPECT_EQ(ReadWholeFile(exportPath), previous);
    EXPECT_FALSE(TempExists());
    answers.erase(keeper.ExportTempPath());
  }
}

// The path to the export folder runs through a link of the user's (the temporary folder, or one
// above it), retargeted after the folder was checked and taken: the path now leads to a folder of
// the user's with a whole export in it, one that an elevated program wrote and the user moved
// there, so that its own owner and access pass. No key is deleted on its word, the editor is never
// given it, and what an editor writes there is never read. Wine makes no links; renaming the
// folder above, which Wine allows while the folder is held, stands in for the retarget.
TEST_F(WindowsSecurityKeeperTest, ALinkRetargetedAfterTheCheckLeadsNowhere) {
  const std::wstring parent = dir + L"\\temp link";
  ASSERT_TRUE(CreateDirectoryW(parent.c_str(), nullptr));
  keeper.SetExportFolder(parent, recordKey);
  UseNtfsReaders(keeper);
  ASSERT_TRUE(TakeFolder());
  const std::wstring folder = keeper.Folder().Path();
  const std::wstring checked = dir + L"\\temp link checked" + folder.substr(parent.size());
  ASSERT_TRUE(MoveFileW(parent.c_str(), (dir + L"\\temp link checked").c_str()));
  ASSERT_TRUE(CreateDirectoryW(parent.c_str(), nullptr));
  const std::string plantedText =
      ExportTextOf(SimInterfaceKeyName(first)) + "\"planted\"=\"1\"\r\n";
  ASSERT_NO_FATAL_FAILURE(Plant(folder, plantedText, false));
  ASSERT_TRUE(PlugSimDevice(first));

  keeper.DeleteDeviceKey(CameraOf(first));
  EXPECT_TRUE(IsSimDeviceActive(first)) << "the checked folder holds no export";

  const std::string good = ExportTextOf(SimInterfaceKeyName(first));
  WriteAnsi(checked + L"\\usbdev_video.reg", good);
  // What the file named by the editor's path holds while the editor runs.
  std::vector<std::string> seen;
  RecordRuns();
  duringRun = [&] { seen.push_back(ReadWholeFile(EditorFileOf(runs.back().parameters))); };
  keeper.ImportDeviceKey();
  for (const std::string& text : seen) EXPECT_EQ(text, good) << "the editor reads the checked file";

  // The editor writes where it is told; only what lands in the checked folder is published.
  const std::string newer = good + "\"newer\"=\"1\"\r\n";
  bool landedInChecked = false;
  runs.clear();
  duringRun = [&] {
    WriteAnsi(EditorFileOf(runs.back().parameters), newer);
    // The broker made the output file there before the run: what counts is what it holds.
    landedInChecked = ReadWholeFile(checked + L"\\usbdev_video.reg.new") == newer;
  };
  EXPECT_EQ(keeper.ExportDeviceKey(CameraOf(first)), landedInChecked);
  EXPECT_EQ(ReadWholeFile(checked + L"\\usbdev_video.reg"), landedInChecked ? newer : good);
  EXPECT_EQ(ReadWholeFile(folder + L"\\usbdev_video.reg"), plantedText) << "left as it was";
}

// Under the "object creator" owner policy the elevated editor's own files belong to the user; the
// real editor overwrites the file the broker made for it, which keeps the broker's owner: the
// export is published as that very file, the key is hidden on it and comes back from it.
TEST_F(WindowsSecurityKeeperTest, UnderTheObjectCreatorPolicyTheEditorWritesIntoTheBrokersFile) {
  ASSERT_TRUE(PlugSimDevice(first));
  keeper.SetEditorRunner(UnderObjectCreatorPolicy(DeviceKeyKeeper::DefaultEditorRunner()));
  ASSERT_TRUE(keeper.ExportDeviceKey(CameraOf(first)));
  ASSERT_EQ(made.size(), 1u);
  EXPECT_NE(made[0].first, kNoFile) << "the broker made the output file before the run";
  EXPECT_EQ(made[0].second, made[0].first) << "the editor wrote into that file";
  EXPECT_TRUE(madeByTheEditor.empty());
  ASSERT_TRUE(TakeFolder());
  EXPECT_EQ(IdOf(exportPath), made[0].first) << "published as the file the broker made";
  EXPECT_EQ(ExportTextProblem(ReadWholeFile(exportPath), SimInterfaceKeyName(first)), L"");
  keeper.DeleteDeviceKey(CameraOf(first));
  EXPECT_FALSE(IsSimDevicePlugged(first)) << "hidden";
  keeper.ImportDeviceKey();
  EXPECT_TRUE(IsSimDeviceActive(first)) << "restored from that export";
}

// Editors that leave another file under the output's name: under the "object creator" owner policy
// it is the user's and is refused, the output is gone and, with no other export, the key is not
// hidden. One that overwrites in place, as the registry editor does, is published and hides it.
TEST_F(WindowsSecurityKeeperTest, UnderTheObjectCreatorPolicyAFileSwappedInIsRefused) {
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());
  ASSERT_TRUE(TakeFolder());
  const std::string whole = ExportTextOf(SimInterfaceKeyName(first));
  const auto overwrite = [](const std::wstring& path, const std::string& text) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file &&
           WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
  };
  // Each writes the whole export; the file it leaves behind is made while the old one still
  // exists, so the two never share an identity.
  struct Case {
    const char* name;
    std::function<bool(const std::wstring& path)> write;
    bool published;
  };
  const Case cases[] = {
      {"written beside and moved over it",
       [&](const std::wstring& path) {
         return overwrite(path + L".tmp", whole) &&
                MoveFileExW((path + L".tmp").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
       },
       false},
      {"moved away and made anew",
       [&](const std::wstring& path) {
         return MoveFileW(path.c_str(), (path + L".old").c_str()) && overwrite(path, whole) &&
                DeleteFileW((path + L".old").c_str());
       },
       false},
      {"overwritten in place", [&](const std::wstring& path) { return overwrite(path, whole); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(PlugSimDevice(first));
    made.clear();
    bool wrote = false;
    keeper.SetEditorRunner(UnderObjectCreatorPolicy(
        [&](const std::wstring&, const std::wstring& parameters, const std::wstring&, DWORD) {
          wrote = c.write(EditorFileOf(parameters));
          return EditorOutcome::EndedWell;
        }));
    EXPECT_EQ(keeper.ExportDeviceKey(CameraOf(first)), c.published);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(wrote);
    EXPECT_EQ(made[0].second == made[0].first, c.published) << "the file left is the broker's";
    EXPECT_EQ(ExportExists(), c.published);
    if (c.published) {
      EXPECT_EQ(ReadWholeFile(exportPath), whole);
    }
    EXPECT_FALSE(TempExists());
    if (!c.published) {
      EXPECT_TRUE(WaitForTraceLine(reader, "refused: its owner is not trusted"));
    }
    keeper.DeleteDeviceKey(CameraOf(first));
    EXPECT_EQ(IsSimDevicePlugged(first), !c.published) << "hidden only on the published export";
  }
}

// Wine keeps no access list a folder is made with (its volumes say they do): the probe folder reads
// back without it, so the broker says so and uses the folder as it is. The probe is gone after.
TEST(ExportFolderVolume, WineVolumesCountAsKeepingNoAccessLists) {
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  const std::wstring base = DefaultExportParentPath() + L"\\QELRegistryTool";
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(VolumeKeepsAccessListsOf(base), !wine);
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((base + L".probe.*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "left behind: " << std::wstring(found.cFileName);
}

// What a probe folder may read back as: only the export folder's own protected access list counts
// as kept, whoever the owner is.
TEST(ExportFolderVolume, OnlyTheProtectedAccessListCountsAsKept) {
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true},
      {L"O:S-1-5-21-0-0-0-1000D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true},
      {L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", true},
      {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)", false},
      {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;FR;;;WD)", false},
      {L"O:BAD:P(D;;FA;;;WD)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},
      {L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},
      {L"O:BAD:AI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},
      {L"O:BAD:P(A;OICI;FA;;;SY)", false},
      {L"O:BAD:P(A;OICI;FR;;;SY)(A;OICI;FA;;;BA)", false},
      {L"O:BAD:P(A;OICIIO;FA;;;SY)(A;OICI;FA;;;BA)", false},
      {L"O:BAD:P", false},
      {L"O:BAD:NO_ACCESS_CONTROL", false},
      {L"O:BA", false},
  };
  for (const auto& [sddl, kept] : cases) {
    SecurityDescriptorPtr descriptor = DescriptorOf(sddl);
    ASSERT_TRUE(descriptor) << std::wstring(sddl);
    EXPECT_EQ(HasExportFolderAccessList(descriptor.get()), kept) << std::wstring(sddl);
  }
}

TEST_F(KeeperTest, AVolumeWithoutAccessListsIsUsedAndSaidSo) {
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());
  ASSERT_TRUE(PlugSimDevice(first));
  keeper.Folder().SetVolumeReader([](const std::wstring&) { return false; });
  keeper.Folder().SetSecurityReader([](HANDLE, const std::wstring&) {
    return DescriptorOf(L"O:S-1-5-21-0-0-0-1000D:P(A;OICI;FA;;;WD)");
  });
  RecordRuns(1, ExportTextOf(SimInterfaceKeyName(first)));
  EXPECT_TRUE(keeper.ExportDeviceKey(CameraOf(first)));
  EXPECT_EQ(keeper.ExportPath(), exportPath);
  EXPECT_TRUE(WaitForTraceLine(reader, "keeps no access lists; the folder is not protected"));
}

TEST(ExportText, Rules) {
  const std::string classKey =
      "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
      "{6994AD05-93EF-11D0-A3CC-00A0C9223196}";
  const std::pair<std::string, bool> cases[] = {
      {"REGEDIT4\r\n[" + classKey + "\\##?#a]\r\n[" + classKey + "\\##?#a\\Control]\r\n", true},
      {"REGEDIT4\r\n[" + classKey + "\\##?#a]\r\n[HKEY_CURRENT_USER\\x]\r\n", false},
      {"REGEDIT4\r\n[-" + classKey + "\\##?#a]\r\n", false},
      {"REGEDIT4\r\n[" + classKey + "]\r\n", false},
      {"REGEDIT4\r\n[" + classKey + "X\\a]\r\n", false},
      {"REGEDIT4\r\n", false},
      {"[" + classKey + "\\##?#a]\r\n", false},
      {"Windows Registry Editor Version 5.00\r\n\r\n[" + classKey + "\\##?#a]\r\n", true},
  };
  for (const auto& [text, importable] : cases)
    EXPECT_EQ(ExportTextProblem(text).empty(), importable) << text;
  // With a key named, the file must hold that key whole.
  EXPECT_EQ(ExportTextProblem(ExportTextOf(L"##?#a"), L"##?#A"), L"");
  EXPECT_EQ(ExportTextProblem(ExportTextOf(L"##?#a"), L"##?#b"), L"it holds other keys");
  EXPECT_EQ(ExportTextProblem(ExportHeadOf(L"##?#a")), L"");
  EXPECT_EQ(ExportTextProblem(ExportHeadOf(L"##?#a"), L"##?#a"),
            L"it is not a whole export of the key");
  // The editor's UTF-16 form, with its other header, counts the same.
  const std::string whole = ExportTextOf(L"##?#a");
  const std::string text = "Windows Registry Editor Version 5.00" + whole.substr(8);
  std::string utf16 = "\xFF\xFE";
  for (char c : text) utf16 += std::string{c, '\0'};
  EXPECT_TRUE(IsWholeExportText(utf16, L"##?#a"));
  EXPECT_FALSE(IsWholeExportText(utf16.substr(0, utf16.size() - 8), L"##?#a"));
}

TEST_F(KeeperTest, DeleteNeedsAValidExportOfTheKey) {
  ASSERT_TRUE(PlugSimDevice(first));
  RecordRuns();
  keeper.DeleteDeviceKey(CameraOf(first));
  EXPECT_TRUE(IsSimDevicePlugged(first)) << "no export: the key stays";
  WriteAnsi(exportPath, "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\x]\r\n");
  keeper.DeleteDeviceKey(CameraOf(first));
  EXPECT_TRUE(IsSimDevicePlugged(first)) << "invalid export: the key stays";
  WriteAnsi(exportPath, ExportHeadOf(SimInterfaceKeyName(first)));
  keeper.DeleteDeviceKey(CameraOf(first));
  EXPECT_TRUE(IsSimDevicePlugged(first)) << "cut export: the key stays";
  WriteAnsi(exportPath, ExportTextOf(SimInterfaceKeyName(first)));
  keeper.DeleteDeviceKey(CameraOf(first));
  EXPECT_FALSE(IsSimDevicePlugged(first)) << "whole export: the key goes";
}

// The real registry editor of the prefix, through the shell, with blanks in the file path.
TEST_F(KeeperTest, RealEditorExportDeleteImportRestoresTheKey) {
  ASSERT_TRUE(PlugSimDevice(first));
  ASSERT_TRUE(PlugSimDevice(second));
  keeper.ExportDeviceKey(CameraOf(first));
  ASSERT_TRUE(ExportExists());
  EXPECT_EQ(ExportTextProblem(ReadWholeFile(exportPath), SimInterfaceKeyName(first)), L"");
  keeper.DeleteDeviceKey(CameraOf(first));
  EXPECT_FALSE(IsSimDevicePlugged(first));
  EXPECT_TRUE(IsSimDevicePlugged(second)) << "only the current camera's key goes";
  keeper.DeleteDeviceKey(CameraOf(first));  // already gone: nothing happens
  keeper.ImportDeviceKey();
  EXPECT_TRUE(IsSimDevicePlugged(first));
  EXPECT_TRUE(IsSimDeviceActive(first));
}

TEST(RegistryEditor, LiesInTheWindowsFolder) {
  const std::wstring path = RegistryEditorPath();
  wchar_t windows[MAX_PATH];
  GetSystemWindowsDirectoryW(windows, MAX_PATH);
  EXPECT_EQ(_wcsnicmp(path.c_str(), windows, wcslen(windows)), 0) << path;
  EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;
}

TEST(RunHidden, WaitsForTheProgramToEnd) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring marker = std::wstring(folder) + L"qel run hidden marker.txt";
  DeleteFileW(marker.c_str());
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(RunHiddenAndWait(std::wstring(system) + L"\\cmd.exe",
                             L"/c echo done> \"" + marker + L"\"", L""),
            RunResult::Ended);
  EXPECT_NE(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES) << "ran to its end";
  DWORD exitCode = 0;
  EXPECT_EQ(
      RunHiddenAndWait(std::wstring(system) + L"\\cmd.exe", L"/c exit 7", L"", INFINITE, &exitCode),
      RunResult::Ended);
  EXPECT_EQ(exitCode, 7u);
  DeleteFileW(marker.c_str());
}

// Without a limit the call could never return if anything had been started.
TEST(RunHidden, AProgramThatCannotStartReturnsAtOnce) {
  EXPECT_EQ(RunHiddenAndWait(L"C:\\no such folder\\none.exe", L"", L"", INFINITE),
            RunResult::NotStarted);
  EXPECT_EQ(RunHiddenAndWait(L"C:\\no such folder\\none.exe", L"", L"runas", 1000),
            RunResult::NotStarted);
}

// A bound that a loaded machine's process start stays well inside, so a run that hangs has
// reached the stand-in's own code before the bound ends it.
constexpr DWORD kHungRunBoundMs = 4000;

// The stand-in editor, told to hang, is ended at the bound and is gone when the call returns.
TEST(RunHidden, TheBoundedWaitEndsAHungProgram) {
  RegistryEditorStandIn standIn(ExecutableFolder() + L"simregedit.exe");
  ASSERT_TRUE(standIn.Installed());
  standIn.SetHang(true);
  EXPECT_EQ(RunHiddenAndWait(RegistryEditorPath(), L"/s none.reg", L"", kHungRunBoundMs),
            RunResult::TimedOut);
  EXPECT_EQ(standIn.Runs(), 1u) << "it did start";
  EXPECT_EQ(CountProcesses(L"regedit.exe"), 0) << "nothing is left running";
  standIn.SetHang(false);
  EXPECT_EQ(RunHiddenAndWait(RegistryEditorPath(), L"/s none.reg", L"", 20000), RunResult::Ended);
}

// With the real editor behind a stand-in that hangs: the import fails within its bound, the key
// stays hidden, and the next import restores it.
TEST_F(KeeperTest, AHungEditorFailsTheImportWithinItsBound) {
  RegistryEditorStandIn standIn(ExecutableFolder() + L"simregedit.exe");
  ASSERT_TRUE(standIn.Installed());
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());
  ASSERT_TRUE(PlugSimDevice(first));
  keeper.ExportDeviceKey(CameraOf(first));
  ASSERT_TRUE(ExportExists());
  keeper.DeleteDeviceKey(CameraOf(first));
  ASSERT_FALSE(IsSimDevicePlugged(first));

  keeper.SetTimeBounds(kHungRunBoundMs, 3 * kHungRunBoundMs - 1000);
  standIn.SetHang(true);
  standIn.ResetRuns();
  keeper.ImportDeviceKey();
  EXPECT_EQ(standIn.Runs(), 1u);
  EXPECT_FALSE(IsSimDevicePlugged(first));
  EXPECT_TRUE(WaitForTraceLine(reader, "ImportDeviceKey: the registry editor did not end within"));
  EXPECT_EQ(CountProcesses(L"regedit.exe"), 0);

  const std::string good = ReadWholeFile(exportPath);
  ASSERT_TRUE(PlugSimDevice(first));
  standIn.ResetRuns();
  keeper.ExportDeviceKey(CameraOf(first));
  EXPECT_GE(standIn.Runs(), 2u) << "retried within the export's bound";
  EXPECT_LT(standIn.Runs(), 10u);
  EXPECT_EQ(ReadWholeFile(exportPath), good);
  EXPECT_EQ(CountProcesses(L"regedit.exe"), 0);
  keeper.DeleteDeviceKey(CameraOf(first));
  ASSERT_FALSE(IsSimDevicePlugged(first));

  standIn.SetHang(false);
  keeper.SetTimeBounds(kEditorRunTimeoutMs, kExportTimeBoundMs);
  keeper.ImportDeviceKey();
  EXPECT_TRUE(IsSimDevicePlugged(first));
}

}  // namespace

namespace {

// The version check decides the verb of every elevated start: the default verb before Vista,
// "runas" from Vista on. The probe runs under each Windows version the prefix can report for one
// program.
TEST(WindowsVersion, TheVerbFollowsTheReportedWindowsVersion) {
  const wchar_t kAppDefaults[] = L"Software\\Wine\\AppDefaults\\version_probe.exe";
  const std::pair<const wchar_t*, DWORD> cases[] = {
      {L"winxp64", 0},                 // NT 5.2: neither
      {L"win2003", 0}, {L"vista", 3},  // NT 6.0 and later: both
      {L"win7", 3},    {L"win10", 3},
  };
  for (const auto& [version, expected] : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(version)));
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kAppDefaults, L"Version", REG_SZ, version,
                              static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    ChildProcess probe = StartHelper(L"version_probe.exe", L"");
    ASSERT_TRUE(probe.Started());
    ASSERT_TRUE(probe.Wait(30000));
    EXPECT_EQ(probe.ExitCode(), expected);
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, kAppDefaults);
}

}  // namespace

#include "device_key.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "run_hidden.h"
#include "windows_version.h"
#include "sim_device.h"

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
  for (const auto& [name, instance] : cases) EXPECT_EQ(InstanceTextFromKeyName(name), instance) << name;
}

void WriteAnsi(const std::wstring& path, const std::string& text) {
  std::ofstream out(path.c_str(), std::ios::binary);
  out << text;
}

class KeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    dir = std::wstring(folder) + L"qel keeper test " + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    exportPath = dir + L"\\usbdev video.reg";
    keeper.SetExportPath(exportPath);
    keeper.SetRetryWaitMs(0);
    UnplugSimDevice(first);
    UnplugSimDevice(second);
    second.instance = L"7&2b2b2b2b&0&0000";
  }
  void TearDown() override {
    UnplugSimDevice(first);
    UnplugSimDevice(second);
    DeleteFileW(exportPath.c_str());
    RemoveDirectoryW(dir.c_str());
  }
  CurrentCamera CameraOf(const SimDeviceId& id) { return {id.vid, id.pid, id.instance}; }
  void RecordRuns(int createFileOnRun = 0) {
    keeper.SetEditorRunner([this, createFileOnRun](const std::wstring& program,
                                                  const std::wstring& parameters,
                                                  const std::wstring& verb) {
      runs.push_back({program, parameters, verb});
      if (createFileOnRun && static_cast<int>(runs.size()) == createFileOnRun)
        WriteAnsi(exportPath, "REGEDIT4\r\n");
    });
  }
  bool ExportExists() { return GetFileAttributesW(exportPath.c_str()) != INVALID_FILE_ATTRIBUTES; }

  struct Run {
    std::wstring program, parameters, verb;
  };
  std::vector<Run> runs;
  std::wstring dir, exportPath;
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

TEST_F(KeeperTest, ExportRunsTheEditorByFullPathUntilTheFileExists) {
  ASSERT_TRUE(PlugSimDevice(first));
  RecordRuns(3);
  keeper.ExportDeviceKey(CameraOf(first));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].program, RegistryEditorPath());
  EXPECT_NE(runs[0].program.find(L":\\"), std::wstring::npos) << runs[0].program;
  EXPECT_EQ(runs[0].parameters, L"/e:a \"" + exportPath + L"\" \"" + kDeviceClassKeyFull + L"\\" +
                                    SimInterfaceKeyName(first) + L"\"");
  EXPECT_EQ(runs[0].verb, L"runas");
}

TEST_F(KeeperTest, ExportWithoutActiveKeyKeepsThePreviousFile) {
  WriteAnsi(exportPath, "REGEDIT4\r\n");
  RecordRuns();
  keeper.ExportDeviceKey(CameraOf(first));
  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(ExportExists());
}

TEST_F(KeeperTest, ExportGivesUpAfterTenRunsWithThePreviousFileGone) {
  ASSERT_TRUE(PlugSimDevice(first));
  WriteAnsi(exportPath, "REGEDIT4\r\n");
  RecordRuns();
  keeper.ExportDeviceKey(CameraOf(first));
  EXPECT_EQ(runs.size(), 10u);
  EXPECT_FALSE(ExportExists());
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
  EXPECT_EQ(runs[0].parameters, L"/s \"" + exportPath + L"\"");
}

TEST_F(KeeperTest, ExportFileRules) {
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
  for (const auto& [text, importable] : cases) {
    WriteAnsi(exportPath, text);
    EXPECT_EQ(IsImportableExport(exportPath), importable) << text;
  }
  WriteAnsi(exportPath, "REGEDIT4\r\n[" + classKey + "\\##?#a]\r\n");
  EXPECT_TRUE(IsImportableExport(exportPath, L"##?#A"));
  EXPECT_FALSE(IsImportableExport(exportPath, L"##?#b"));
}

TEST_F(KeeperTest, DeleteNeedsAValidExportOfTheKey) {
  ASSERT_TRUE(PlugSimDevice(first));
  RecordRuns();
  keeper.DeleteDeviceKey(CameraOf(first));
  EXPECT_TRUE(IsSimDevicePlugged(first)) << "no export: the key stays";
  WriteAnsi(exportPath, "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\x]\r\n");
  keeper.DeleteDeviceKey(CameraOf(first));
  EXPECT_TRUE(IsSimDevicePlugged(first)) << "invalid export: the key stays";
}

// The real registry editor of the prefix, through the shell, with blanks in the file path.
TEST_F(KeeperTest, RealEditorExportDeleteImportRestoresTheKey) {
  ASSERT_TRUE(PlugSimDevice(first));
  ASSERT_TRUE(PlugSimDevice(second));
  keeper.ExportDeviceKey(CameraOf(first));
  ASSERT_TRUE(ExportExists());
  EXPECT_TRUE(IsImportableExport(exportPath, SimInterfaceKeyName(first)));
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
  RunHiddenAndWait(std::wstring(system) + L"\\cmd.exe", L"/c echo done> \"" + marker + L"\"", L"");
  EXPECT_NE(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES);
  DeleteFileW(marker.c_str());
  RunHiddenAndWait(L"C:\\no such folder\\none.exe", L"", L"");  // returns at once
}

}  // namespace

namespace {

TEST(WindowsVersion, WineReportsAnNtSixOrLaterSystem) {
  OSVERSIONINFOW info{sizeof(info)};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  ASSERT_TRUE(GetVersionExW(&info));
#pragma GCC diagnostic pop
  EXPECT_EQ(IsVistaOrLater(), info.dwMajorVersion >= 6 ? 1 : 0);
  EXPECT_EQ(ElevationVerb(), IsVistaOrLater() ? L"runas" : L"");
}

}  // namespace

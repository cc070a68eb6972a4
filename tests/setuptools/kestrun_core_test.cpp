// The batch runner's logic in the test process: its command line, the camera list, the setup
// file search and the module queries against real processes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "camera_list.h"
#include "kestrun_options.h"
#include "module_holder.h"
#include "module_wait.h"
#include "setup_files.h"
#include "test_process.h"

namespace {

using Names = std::vector<std::wstring>;

// arguments is what follows the quoted program path. moduleNames are the expected names after
// lower-casing.
struct CommandCase {
  const wchar_t* arguments;
  KestrunAction action;
  int sensorNumber;
  Names moduleNames;
};

TEST(KestrunCommandLine, OptionsAreReadLowerCased) {
  // Option words match in any case but need the leading dash and the exact word ("-sensors" gives
  // None). A number that does not parse still gives SensorBatch with 0. "-sensor" alone has its
  // own action. "-check_ax_loaded" without names does nothing, and the quoted path with a space
  // stays one name.
  const CommandCase cases[] = {
      {L"", KestrunAction::None, 0, {}},
      {L"-SENSOR 1", KestrunAction::SensorBatch, 1, {}},
      {L"-sensor 0", KestrunAction::SensorBatch, 0, {}},
      {L"-sensor 2", KestrunAction::SensorBatch, 2, {}},
      {L"-sensor 12abc", KestrunAction::SensorBatch, 12, {}},
      {L"-sensor abc", KestrunAction::SensorBatch, 0, {}},
      {L"-sensor", KestrunAction::SensorWithoutNumber, 0, {}},
      {L"-DelBin", KestrunAction::DeleteSetupFiles, 0, {}},
      {L"-check_ax_loaded", KestrunAction::None, 0, {}},
      {L"-CHECK_AX_LOADED Tandro.AX \"C:\\Program Files\\tandro2.ax\"",
       KestrunAction::WaitForModules,
       0,
       {L"tandro.ax", L"c:\\program files\\tandro2.ax"}},
      {L"sensor 1", KestrunAction::None, 0, {}},
      {L"-sensors 1", KestrunAction::None, 0, {}},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.arguments)));
    // The program path is quoted and contains a space, so the parser must skip that whole first
    // token before reading options.
    const std::wstring line = L"\"C:\\Setup Folder\\Kestrun-Win.exe\" " + std::wstring(c.arguments);
    const KestrunCommand command = ParseKestrunCommand(line.c_str());
    EXPECT_EQ(command.action, c.action);
    EXPECT_EQ(command.sensorNumber, c.sensorNumber);
    EXPECT_EQ(command.moduleNames, c.moduleNames);
  }
}

TEST(KestrunCommandLine, SensorNumberIsLeadingDecimalDigits) {
  // Leading blanks and a sign are accepted. "0x1" stops at the x and gives 0, and a value too
  // large for int saturates at 2147483647.
  EXPECT_EQ(ParseSensorNumber(L" 7"), 7);
  EXPECT_EQ(ParseSensorNumber(L"-1"), -1);
  EXPECT_EQ(ParseSensorNumber(L"0x1"), 0);
  EXPECT_EQ(ParseSensorNumber(L"99999999999"), 2147483647);
}

struct ListCase {
  const char* name;
  int32_t vid;
  int32_t pid;
  Names vids;
  Names pids;
  bool listed;
};

TEST(KestrunCameraList, PairsMatchByPositionAndExactText) {
  // vids[i] pairs only with pids[i]. An id is written as four lowercase hex digits (0x45 becomes
  // "0045") and compared as exact text, so "0C45" never matches.
  const ListCase cases[] = {
      {"listed", 0x1234, 0x5678, {L"1234"}, {L"5678"}, true},
      {"second pair", 0x0c45, 0x6340, {L"1234", L"0c45"}, {L"5678", L"6340"}, true},
      {"crossed positions", 0x1234, 0x6340, {L"1234", L"0c45"}, {L"5678", L"6340"}, false},
      {"capitals never match", 0x0c45, 0x6340, {L"0C45"}, {L"6340"}, false},
      {"short id has four digits", 0x45, 0x40, {L"0045"}, {L"0040"}, true},
      {"vid without a pid", 0x0c45, 0x5678, {L"1234", L"0c45"}, {L"5678"}, false},
      {"not stored", 0x1234, 0x5678, {L"-1000"}, {L"-1000"}, false},
      {"empty lists", 0x1234, 0x5678, {}, {}, false},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsListedCamera(c.vid, c.pid, {c.vids, c.pids}), c.listed);
  }
}

TEST(KestrunCameraList, ReadFromTheToolSection) {
  TempFolder folder;
  const std::wstring ini = folder.Path() + L"QELRegistryTool.ini";
  // The empty entry between the two commas is dropped, which leaves two vids.
  std::ofstream(ini.c_str()) << "[QELRegistryTool]\r\nVID=1234,,0c45\r\nPID=5678\r\n";
  const CameraIdLists lists = ReadCameraIdLists(ini);
  EXPECT_EQ(lists.vids, (Names{L"1234", L"0c45"}));
  EXPECT_EQ(lists.pids, (Names{L"5678"}));

  // A list too long for its buffer is refused whole, so no cut entry can match.
  std::ofstream(ini.c_str()) << "[QELRegistryTool]\r\nVID=" << std::string(300, '1')
                             << ",1234\r\nPID=5678\r\n";
  // The 300-digit entry makes the reader replace the whole list with the "-1000" marker.
  EXPECT_EQ(ReadCameraIdLists(ini).vids, (Names{L"-1000"}));

  const CameraIdLists missing = ReadCameraIdLists(folder.Path() + L"none.ini");
  // A missing file gives the same "-1000" marker in both lists.
  EXPECT_EQ(missing.vids, (Names{L"-1000"}));
  EXPECT_EQ(missing.pids, (Names{L"-1000"}));
}

void Touch(const std::wstring& path) { std::ofstream(path.c_str()) << "x"; }

// Each decoy is wrong in one way. "notes.bin.txt" ends in .txt, the two Kerfex files only contain
// the name, and the two directories carry the right names but are not files. So both searches
// return an empty string.
TEST(KestrunSetupFiles, ExtensionAndExactNameOnly) {
  TempFolder folder;
  Touch(folder.Path() + L"notes.bin.txt");
  Touch(folder.Path() + L"Kerfex.exe.config");
  Touch(folder.Path() + L"OldKerfex.exe");
  CreateDirectoryW((folder.Path() + L"firmware.bin").c_str(), nullptr);
  CreateDirectoryW((folder.Path() + L"Kerfex.exe").c_str(), nullptr);
  EXPECT_EQ(FindFileByExtension(folder.Path(), L".bin"), L"");
  EXPECT_EQ(FindFileNamed(folder.Path(), L"Kerfex.exe"), L"");

  RemoveDirectoryW((folder.Path() + L"Kerfex.exe").c_str());
  Touch(folder.Path() + L"setup.BIN");
  Touch(folder.Path() + L"kerfex.EXE");
  // The folder may be given without its separator.
  std::wstring bare = folder.Path();
  bare.pop_back();
  // The extension search matches ".BIN" in any case and returns the name as found on disk.
  EXPECT_EQ(FindFileByExtension(bare, L".bin"), folder.Path() + L"setup.BIN");
  // The name search matches "kerfex.EXE" in any case, but the returned path spells the name as it
  // was asked for.
  EXPECT_EQ(FindFileNamed(bare, L"Kerfex.exe"), folder.Path() + L"Kerfex.exe");
}

TEST(KestrunModuleWait, MessageListsEachNameOnItsOwnLine) {
  EXPECT_EQ(ModuleWaitMessage({L"aa.exe", L"zz.exe"}),
            L"For Complete Installation, Please Close \n\naa.exe\nzz.exe\n");
}

class KestrunModuleQuery : public testing::Test {
 protected:
  TempFolder m_root;
  // Places tandro.ax and tandro2.ax under the temporary root's modules folder, for the holder
  // processes to load.
  HeldModules m_modules{m_root.Path() + L"modules\\", {L"tandro.ax", L"tandro2.ax"}};
};

TEST_F(KestrunModuleQuery, HolderIsFoundByAnyPartOfTheModulePath) {
  ASSERT_TRUE(m_modules.Placed());
  ModuleHolder holder(m_root.Path(), L"holder.exe", {m_modules.Path(L"tandro.ax")});
  ASSERT_TRUE(holder.Holding());
  EXPECT_TRUE(ProcessHasModule(holder.ProcessId(), L"tandro.ax"));
  EXPECT_TRUE(ProcessHasModule(holder.ProcessId(), L"TANDRO.AX"));
  // A module matches on any case-insensitive part of its path, so a folder-plus-stem fragment
  // counts too.
  EXPECT_TRUE(ProcessHasModule(holder.ProcessId(), L"modules\\tandro"));
  EXPECT_FALSE(ProcessHasModule(holder.ProcessId(), L"tandro2.ax"));
  EXPECT_EQ(ProcessNameIfModuleLoaded(holder.ProcessId(), L"tandro.ax"), L"holder.exe");
  EXPECT_EQ(ProcessNameIfModuleLoaded(holder.ProcessId(), L"tandro2.ax"), L"");
  EXPECT_EQ(ListProcessesUsingModule(L"tandro.ax"), Names{L"holder.exe"});

  // Once the holder lets go, the module belongs to no listed process.
  ASSERT_TRUE(holder.Release());
  EXPECT_EQ(ListProcessesUsingModule(L"tandro.ax"), Names{});
}

TEST_F(KestrunModuleQuery, EachProcessIsListedInProcessOrder) {
  ASSERT_TRUE(m_modules.Placed());
  const std::wstring tandro = m_modules.Path(L"tandro.ax");
  ModuleHolder first(m_root.Path(), L"zz_holder.exe", {tandro, m_modules.Path(L"tandro2.ax")});
  ModuleHolder second(m_root.Path(), L"aa_holder.exe", {tandro});
  ModuleHolder third(m_root.Path(), L"aa_holder.exe", {tandro});
  ASSERT_TRUE(first.Holding() && second.Holding() && third.Holding());
  Names names = ListProcessesUsingModule(L"tandro.ax");
  // The names are sorted first, so the check covers the names and their count but not their order.
  // The two aa_holder.exe processes each appear.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Names{L"aa_holder.exe", L"aa_holder.exe", L"zz_holder.exe"}));
  EXPECT_EQ(ListProcessesUsingModule(L"tandro2.ax"), Names{L"zz_holder.exe"});
}

TEST(KestrunModuleQueryOwn, OwnProcessIsNeverListed) {
  const DWORD self = GetCurrentProcessId();
  // Module queries work on the test's own process.
  EXPECT_TRUE(ProcessHasModule(self, L"kernel32.dll"));
  EXPECT_FALSE(ProcessHasModule(self, L"no_such_module.ax"));
  // A fragment of the test executable's path is enough, and the answer is the process's executable
  // file name.
  EXPECT_EQ(ProcessNameIfModuleLoaded(self, L"kestrun_core_test"),
            L"setuptools_kestrun_core_test.exe");
  // Even a name that matches this process's own executable lists nothing, because the calling
  // process is left out.
  EXPECT_EQ(ListProcessesUsingModule(L"setuptools_kestrun_core_test.exe"), Names{});
  // No such process: nothing to open, so no module.
  EXPECT_FALSE(ProcessHasModule(0xFFFFFFF0, L"kernel32.dll"));
  EXPECT_EQ(ProcessNameIfModuleLoaded(0xFFFFFFF0, L"kernel32.dll"), L"");
}

}  // namespace

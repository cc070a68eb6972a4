// Kestrun-Win.exe as a real process in a setup folder of its own, beside QELUtility.dll: "-sensor"
// read back from the simulated cameras' journals, "-delbin" from the folder, and
// "-check_ax_loaded" from its live message boxes while simulated programs hold the modules.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "debug_output_reader.h"
#include "live_window.h"
#include "module_holder.h"
#include "qel_utility.h"
#include "test_process.h"
#include "utility_world.h"

namespace {

using utility_test::SimCamera;
using Writes = std::vector<std::pair<uint16_t, uint16_t>>;

// Bounds every wait on the program or on one of its boxes; a run longer than this counts as not
// ending.
constexpr DWORD kRunMs = 60000;
// WaitForWaitBox picks out the program's wait box among its visible windows by this exact caption.
const wchar_t kWaitCaption[] = L"Setup Warning!!!!!";
// BatchWrites drops every write to this register, so the expected lists hold only the batch's own
// writes.
constexpr uint16_t kBankSelectRegister = 0xD160;

// Each batch line is a register and a value in hex, and kWrites3M is what the camera should record
// from it: "0207 31" gives {0x207, 0x31}.
const char kBatch3M[] = "0207 31\n0208 32\n";
const Writes kWrites3M = {{0x207, 0x31}, {0x208, 0x32}};
// The VGA batch ends its line with CRLF, so its expected single write shows that such line ends
// are read too.
const char kBatchVga[] = "0207 41\r\n";
const Writes kWritesVga = {{0x207, 0x41}};

void WriteText(const std::wstring& path, const std::string& text) {
  // Binary mode writes the bytes as given, so "\n" and "\r\n" line ends reach the file unchanged;
  // an existing file is replaced.
  std::ofstream(path.c_str(), std::ios::binary) << text;
}

// The camera's register writes since its mark, without the bank selections that every opening of
// the pool makes.
Writes BatchWrites(SimCamera& camera) {
  Writes writes;
  // The other writes keep the camera's order, so comparing with an expected list also checks their
  // sequence.
  for (const auto& write : camera.Writes())
    if (write.first != kBankSelectRegister) writes.push_back(write);
  return writes;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class KestrunWin : public utility_test::UtilityTest {
 protected:
  void SetUp() override {
    // The space in the folder name means the program's own path needs the quotes that StartProgram
    // puts round it.
    m_folder = m_root.Path() + L"setup folder\\";
    ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));
    // The program and the library are copied side by side; FALSE lets a copy replace an existing
    // file.
    for (const wchar_t* file : {L"Kestrun-Win.exe", L"QELUtility.dll"})
      ASSERT_TRUE(CopyFileW((ExecutableFolder() + file).c_str(), (m_folder + file).c_str(), FALSE));
  }

  StartedProgram Start(const std::wstring& arguments) {
    return StartProgram(m_folder + L"Kestrun-Win.exe", arguments);
  }
  // Runs the program to its end; false when it did not end in time (it is then ended).
  bool Run(const std::wstring& arguments) {
    StartedProgram program = Start(arguments);
    if (!program) return false;
    if (program.WaitForExit(kRunMs)) return true;
    // Code 99 marks an end forced by the test, not one the program chose.
    TerminateProcess(program.process.Get(), 99);
    return false;
  }

  void WriteIni(const std::string& vids, const std::string& pids) {
    // For example, vids "1234,0c45" and pids "5678,5678" give the lines VID=1234,0c45 and
    // PID=5678,5678.
    WriteText(m_folder + L"QELRegistryTool.ini",
              "[QELRegistryTool]\r\nVID=" + vids + "\r\nPID=" + pids + "\r\n");
  }

  std::unique_ptr<SimCamera> PlugCamera(const std::wstring& vid, const std::wstring& pid,
                                        const std::wstring& instance) {
    SimDeviceId id;
    id.vid = vid;
    id.pid = pid;
    id.instance = instance;
    id.friendlyName = L"Varo Sim Camera " + vid + L" " + pid;
    id.service = L"usbvideo";
    auto camera = std::make_unique<SimCamera>(id);
    EXPECT_TRUE(camera->Plugged());
    // Marking right after the plug means BatchWrites and Journal report only what happens
    // afterwards.
    camera->Mark();
    return camera;
  }

  TempFolder m_root;
  std::wstring m_folder;
};

// Lines of the process that contain the text, once the trace has settled.
size_t TraceCount(DebugOutputReader& reader, DWORD pid, const std::string& text, size_t wanted) {
  size_t count = 0;
  // Polls up to 20 times, 100 ms apart, recounting from scratch each time. It stops early once at
  // least `wanted` lines are seen; with wanted 0 it always waits the full two seconds, so a late
  // line is still counted.
  for (int attempt = 0; attempt < 20; ++attempt) {
    count = 0;
    for (const DebugLine& line : reader.Lines())
      if (line.pid == pid && line.text.find(text) != std::string::npos) ++count;
    if (count >= wanted && wanted > 0) break;
    Sleep(100);
  }
  return count;
}

// Files writes both batch files; None writes neither; FolderOfTheName makes a directory called
// board_3m.txt; TooLarge writes only an oversized board_3m.txt.
enum class Batch { Files, None, FolderOfTheName, TooLarge };

struct SensorCase {
  const char* name;
  const wchar_t* arguments;
  const char* vids;  // nullptr: no INI file
  const char* pids;
  const wchar_t* cameraVid;
  Batch batch;
  Writes writes;
  bool noDevice;     // "No device" traced
  bool libraryUsed;  // false: the camera sees no access at all
  // The expected exit code is 1 when noDevice or failure is set and 0 otherwise.
  const char* failure = nullptr;  // another failure: exit code 1 and this trace line
};

TEST_F(KestrunWin, SensorWritesTheModelsBatchToTheListedCamera) {
  // The INI value is matched exactly as the cases show: a capital "0C45" misses camera 0c45. A VID
  // counts only together with the PID at the same position, so "1234,0c45" with the single PID
  // "5678" lists only 1234/5678.
  const SensorCase cases[] = {
      {"capitals, 3M file", L"-SENSOR 1", "1234", "5678", L"1234", Batch::Files, kWrites3M, false,
       true},
      {"VGA file", L"-sensor 0", "1234", "5678", L"1234", Batch::Files, kWritesVga, false, true},
      {"no such sensor", L"-sensor 2", "1234", "5678", L"1234", Batch::Files, {}, false, false},
      {"no sensor number", L"-sensor", "1234", "5678", L"1234", Batch::Files, {}, false, false,
       "-sensor needs a sensor number"},
      {"no batch file", L"-sensor 1", "1234", "5678", L"1234", Batch::None, {}, false, false,
       "no batch file with _3M in its name"},
      {"a folder of the batch file's name", L"-sensor 1", "1234", "5678", L"1234",
       Batch::FolderOfTheName, {}, false, false, "no batch file with _3M in its name"},
      {"a batch file the library refuses", L"-sensor 1", "1234", "5678", L"1234", Batch::TooLarge,
       {}, false, true, "QELUtility did not apply"},
      {"no INI", L"-sensor 1", nullptr, nullptr, L"1234", Batch::Files, {}, true, true},
      {"hex letters", L"-sensor 1", "0c45", "5678", L"0c45", Batch::Files, kWrites3M, false, true},
      {"VID in capitals", L"-sensor 1", "0C45", "5678", L"0c45", Batch::Files, {}, true, true},
      {"VID without its PID", L"-sensor 1", "1234,0c45", "5678", L"0c45", Batch::Files, {}, true,
       true},
      {"second pair", L"-sensor 1", "1234,0c45", "5678,5678", L"0c45", Batch::Files, kWrites3M,
       false, true},
  };
  DebugOutputReader trace;
  ASSERT_TRUE(trace.Started());
  for (const SensorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left. RemoveDirectoryW is needed as well, because DeleteFileW
    // cannot remove the directory the FolderOfTheName case creates under the batch file's name.
    DeleteFileW((m_folder + L"QELRegistryTool.ini").c_str());
    DeleteFileW((m_folder + L"board_3m.txt").c_str());
    RemoveDirectoryW((m_folder + L"board_3m.txt").c_str());
    DeleteFileW((m_folder + L"board_VGA.txt").c_str());
    if (c.vids) WriteIni(c.vids, c.pids);
    if (c.batch == Batch::Files) {
      WriteText(m_folder + L"board_3m.txt", kBatch3M);
      WriteText(m_folder + L"board_VGA.txt", kBatchVga);
    } else if (c.batch == Batch::FolderOfTheName) {
      ASSERT_TRUE(CreateDirectoryW((m_folder + L"board_3m.txt").c_str(), nullptr));
    } else if (c.batch == Batch::TooLarge) {
      // Lines enough to pass the library's bound for a batch file.
      std::string lines;
      while (lines.size() <= 1024 * 1024) lines += "0207 31\n";
      WriteText(m_folder + L"board_3m.txt", lines);
    }
    auto camera = PlugCamera(c.cameraVid, L"5678", L"7&4b570001&0&0000");

    StartedProgram program = Start(c.arguments);
    ASSERT_TRUE(program);
    // STILL_ACTIVE stays when no code is read, so it never passes for a 0 exit.
    DWORD exitCode = STILL_ACTIVE;
    ASSERT_TRUE(program.WaitForExit(kRunMs, &exitCode));
    EXPECT_EQ(exitCode, c.noDevice || c.failure ? 1u : 0u) << "1 exactly for a failure";
    // The failure line must appear exactly once in this run's trace, matched by process id.
    if (c.failure) EXPECT_EQ(TraceCount(trace, program.processId, c.failure, 1), 1u);
    EXPECT_EQ(BatchWrites(*camera), c.writes);
    if (!c.libraryUsed) {
      // An empty journal shows the program never reached the camera at all, not merely that it
      // wrote nothing.
      EXPECT_TRUE(camera->Journal().empty());
    }
    // With wanted 0, TraceCount waits its whole time, so a late "No device" line still fails the
    // check.
    EXPECT_EQ(TraceCount(trace, program.processId, "No device", c.noDevice ? 1 : 0),
              c.noDevice ? 1u : 0u);
  }
}

TEST_F(KestrunWin, SensorWritesOnlyTheFirstOfTwoListedCameras) {
  WriteText(m_folder + L"board_3m.txt", kBatch3M);
  // Both pairs 1234/5678 and 1234/5679 are listed, so both cameras qualify and only order can
  // decide.
  WriteIni("1234,1234", "5678,5679");
  auto a = PlugCamera(L"1234", L"5678", L"7&4b570002&0&0000");
  auto b = PlugCamera(L"1234", L"5679", L"7&4b570003&0&0000");

  // The library's own order decides which camera is first.
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  ASSERT_EQ(QEL_HowManyQELDevices(), 2);
  int32_t vid = 0, pid = 0;
  ASSERT_EQ(QEL_GetVIDPIDByIdx(&vid, &pid, 0), 0);
  QEL_DestoryDeviceObject();
  // 0x5678 is camera a's PID as plugged, so the PID the library reports at index 0 maps back to a
  // camera object.
  SimCamera* first = pid == 0x5678 ? a.get() : b.get();
  SimCamera* second = pid == 0x5678 ? b.get() : a.get();
  // Marking again discards the accesses this test made through the library itself.
  first->Mark();
  second->Mark();

  ASSERT_TRUE(Run(L"-sensor 1"));
  EXPECT_EQ(BatchWrites(*first), kWrites3M);
  EXPECT_EQ(BatchWrites(*second), Writes{});
}

TEST_F(KestrunWin, DelbinDeletesTheBinFileAndKerfexOnly) {
  // These neighbours show that only an exact ".bin" ending and exactly "Kerfex.exe" are deleted,
  // and that the program and the library themselves remain.
  const std::vector<std::wstring> kept = {L"notes.bin.txt", L"Kerfex.exe.config", L"OldKerfex.exe",
                                          L"QELUtility.dll", L"Kestrun-Win.exe"};
  for (const wchar_t* file :
       {L"setup.bin", L"Kerfex.exe", L"notes.bin.txt", L"Kerfex.exe.config", L"OldKerfex.exe"})
    WriteText(m_folder + file, "x");
  // A directory named like a bin file must survive the deletion.
  ASSERT_TRUE(CreateDirectoryW((m_folder + L"firmware.bin").c_str(), nullptr));

  // The option is given in capitals here and in lower case below, so both spellings are accepted.
  ASSERT_TRUE(Run(L"-DELBIN"));
  EXPECT_FALSE(Exists(m_folder + L"setup.bin"));
  EXPECT_FALSE(Exists(m_folder + L"Kerfex.exe"));
  for (const std::wstring& file : kept) EXPECT_TRUE(Exists(m_folder + file)) << file;
  EXPECT_TRUE(Exists(m_folder + L"firmware.bin"));

  // Nothing left to delete: the program still ends normally.
  ASSERT_TRUE(Run(L"-delbin"));
  for (const std::wstring& file : kept) EXPECT_TRUE(Exists(m_folder + file)) << file;
}

// The next visible wait box of the process other than the one before; null when none came.
HWND WaitForWaitBox(DWORD processId, HWND previous, DWORD timeoutMs) {
  // A do-while searches at least once, even with a zero timeout, and then polls every 50 ms.
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  do {
    for (HWND window : VisibleWindowsOf(processId))
      if (window != previous && WindowText(window) == kWaitCaption) return window;
    Sleep(50);
  } while (GetTickCount64() < end);
  return nullptr;
}

void Confirm(HWND box) {
  PressButton(box, IDOK);
  // Waits up to 10 s (200 × 50 ms) for the box to be destroyed, so a following search cannot find
  // it again; it returns either way.
  for (int i = 0; i < 200 && IsWindow(box); ++i) Sleep(50);
}

class KestrunModuleWait : public KestrunWin {
 protected:
  // The modules lie in a folder of their own under the root, outside the setup folder.
  HeldModules m_modules{m_root.Path() + L"filters\\", {L"tandro.ax", L"tandro2.ax"}};
};

TEST_F(KestrunModuleWait, BoxListsEachHoldingProgramOnceInSortedOrder) {
  ASSERT_TRUE(m_modules.Placed());
  const std::wstring tandro = m_modules.Path(L"tandro.ax");
  // Two holders share the executable name aa_holder.exe and zz_holder.exe holds both modules, yet
  // the box lists each name once, sorted.
  ModuleHolder zz(m_root.Path(), L"zz_holder.exe", {tandro, m_modules.Path(L"tandro2.ax")});
  ModuleHolder aa1(m_root.Path(), L"aa_holder.exe", {tandro});
  ModuleHolder aa2(m_root.Path(), L"aa_holder.exe", {m_modules.Path(L"tandro2.ax")});
  ASSERT_TRUE(zz.Holding() && aa1.Holding() && aa2.Holding());

  // TANDRO.AX in capitals still matches tandro.ax.
  StartedProgram program = Start(L"-check_ax_loaded TANDRO.AX tandro2.ax");
  ASSERT_TRUE(program);
  HWND box = WaitForWaitBox(program.processId, nullptr, kRunMs);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(StaticTexts(box),
            std::vector<std::wstring>{L"For Complete Installation, Please Close \n\naa_holder.exe\n"
                                      L"zz_holder.exe\n"});
  EXPECT_EQ(ButtonIds(box), std::vector<int>{IDOK});

  // Releasing before confirming means the pass after the box finds no holder, so the program ends.
  zz.Release();
  aa1.Release();
  aa2.Release();
  Confirm(box);
  EXPECT_TRUE(program.WaitForExit(kRunMs));
}

TEST_F(KestrunModuleWait, WaitsWhileHeldAndEndsOnePassAfterTheHolderExits) {
  ASSERT_TRUE(m_modules.Placed());
  ModuleHolder holder(m_root.Path(), L"camera_app.exe", {m_modules.Path(L"tandro.ax")});
  ASSERT_TRUE(holder.Holding());

  StartedProgram program = Start(L"-check_ax_loaded tandro.ax");
  ASSERT_TRUE(program);
  HWND first = WaitForWaitBox(program.processId, nullptr, kRunMs);
  ASSERT_NE(first, nullptr);
  Confirm(first);
  // Still held: the next pass asks again.
  HWND second = WaitForWaitBox(program.processId, first, kRunMs);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(
      StaticTexts(second),
      std::vector<std::wstring>{L"For Complete Installation, Please Close \n\ncamera_app.exe\n"});
  // A zero wait checks that the program is still running while the box is up.
  EXPECT_FALSE(program.WaitForExit(0));

  ASSERT_TRUE(holder.Release());
  Confirm(second);
  // The pass after the box finds nothing and the program ends without another box.
  EXPECT_TRUE(program.WaitForExit(kRunMs));
}

// The runner has its own copy of QELUtility.dll loaded (it links against it), and its own program
// file: neither holds its wait. The name of that copy does match it, as a holder of the very same
// file shows.
TEST_F(KestrunModuleWait, OwnModulesNeverHoldTheWait) {
  const std::wstring ownUtility = m_folder + L"QELUtility.dll";
  // The path is quoted because the setup folder's name contains a space.
  const std::wstring arguments = L"-check_ax_loaded \"" + ownUtility + L"\" kestrun-win.exe";
  {
    ModuleHolder holder(m_root.Path(), L"utility_holder.exe", {ownUtility});
    ASSERT_TRUE(holder.Holding());
    StartedProgram program = Start(arguments);
    ASSERT_TRUE(program);
    HWND box = WaitForWaitBox(program.processId, nullptr, kRunMs);
    // The runner's own copy of the library, held by another program, is reported like any other
    // held module.
    ASSERT_NE(box, nullptr) << "the runner's own copy, held elsewhere, holds the wait";
    EXPECT_EQ(StaticTexts(box),
              std::vector<std::wstring>{
                  L"For Complete Installation, Please Close \n\nutility_holder.exe\n"});
    ASSERT_TRUE(holder.Release());
    Confirm(box);
    EXPECT_TRUE(program.WaitForExit(kRunMs));
  }
  // With no other holder the run must end without showing a box.
  ASSERT_TRUE(Run(arguments)) << "held by the runner alone, the modules never hold its wait";
  // Given no module names, the option still lets the program end on its own.
  ASSERT_TRUE(Run(L"-check_ax_loaded"));
}

}  // namespace

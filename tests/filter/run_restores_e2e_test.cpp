// What a Run does to the physical camera besides streaming, each Run in a host process of its own
// under the broker: the register file beside the module is written once per camera power-up, and
// the stored settings come back from the broker's INI in their order and with their skip rules.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e_fixture.h"

using namespace vcam_e2e;

namespace {

using Strings = std::vector<std::string>;

// A register file beside tandro.ax ("_3M" in its name): three writes and lines that write nothing.
const char kRegisterFile[] =
    "F010 0012\r\n"
    "# a comment writes nothing\r\n"
    "0xF020 0x0034 trailing text\r\n"
    "F030\r\n"
    "f040 56\r\n";
const Strings kFileWrites = {"w F010=0012", "w F020=0034", "w F040=0056"};

class RunRestores : public VirtualCameraE2e {
 protected:
  void TearDown() override {
    broker.Stop();
    if (!registerFile.empty()) DeleteFileW(registerFile.c_str());
    VirtualCameraE2e::TearDown();
  }
  // A host process runs the virtual camera once.
  void RunHost() {
    DWORD code = 99;
    std::string out = RunProgram(L"vcam_host_probe.exe", L"run", &code, 90000);
    ASSERT_EQ(code, 0u) << out;
    ASSERT_GT(Field(out, "frames"), 0) << out;
  }
  static bool Has(const Strings& list, const std::string& item) {
    for (const std::string& s : list)
      if (s == item) return true;
    return false;
  }
  static size_t IndexOf(const Strings& list, const std::string& item) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] == item) return i;
    return list.size();
  }

  Broker broker;
  std::wstring registerFile;
};

TEST_F(RunRestores, TheRegisterFileIsWrittenOncePerCameraPowerUp) {
  registerFile = ExecutableFolder() + L"zz_board_3M.txt";
  HANDLE f = CreateFileW(registerFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(f, kRegisterFile, sizeof kRegisterFile - 1, &written, nullptr);
  CloseHandle(f);
  ASSERT_TRUE(broker.Start(folder.Path()));
  ASSERT_EQ(SimCamCtl(L"power-cycle"), 0u);

  long mark = SimStatus("journalCount");
  ASSERT_NO_FATAL_FAILURE(RunHost());
  Strings first = SimRegisterAccesses(mark);
  // Every line in file order, then the marker.
  size_t at = IndexOf(first, kFileWrites[0]);
  ASSERT_LT(at, first.size()) << ::testing::PrintToString(first);
  ASSERT_LE(at + 3, first.size());
  Strings lines;
  for (const std::string& s : first)
    if (s.rfind("w F0", 0) == 0) lines.push_back(s);
  EXPECT_EQ(lines, kFileWrites) << ::testing::PrintToString(first);
  size_t marker = IndexOf(first, "w F433=0001");
  EXPECT_LT(marker, first.size()) << ::testing::PrintToString(first);
  EXPECT_GT(marker, IndexOf(first, kFileWrites[2]));

  // Another host's Run: the marker is read, nothing is written again.
  mark = SimStatus("journalCount");
  ASSERT_NO_FATAL_FAILURE(RunHost());
  Strings second = SimRegisterAccesses(mark);
  EXPECT_TRUE(Has(second, "r F433=0001")) << ::testing::PrintToString(second);
  for (const std::string& w : kFileWrites) EXPECT_FALSE(Has(second, w)) << w;
  EXPECT_FALSE(Has(second, "w F433=0001"));

  // The camera lost power: the next Run writes the file again.
  ASSERT_EQ(SimCamCtl(L"power-cycle"), 0u);
  mark = SimStatus("journalCount");
  ASSERT_NO_FATAL_FAILURE(RunHost());
  Strings third = SimRegisterAccesses(mark);
  for (const std::string& w : kFileWrites) EXPECT_TRUE(Has(third, w)) << w << ": " << ::testing::PrintToString(third);
  EXPECT_TRUE(Has(third, "w F433=0001"));
}

TEST_F(RunRestores, StoredSettingsComeBackAtEveryRunInTheirOrderWithTheSkipRules) {
  ASSERT_TRUE(broker.Start(
      folder.Path(),
      "[QELRegistryTool]\r\nVID=1234\r\nPID=5678\r\n[Tandro]\r\n"
      "BrightnessCurrentValue=20\r\nContrastCurrentValue=-1000\r\nHueCurrentValue=0\r\n"
      "SaturationCurrentValue=0\r\nGammaCurrentValue=0\r\nWhiteBalanceCurrentValue=4600\r\n"
      "WhiteBalanceAutoCurrentValue=2\r\nBacklightCompensationCurrentValue=0\r\nGainCurrentValue=0\r\n"
      "SharpnessCurrentValue=0\r\nPowerLineFrequencyCurrentValue=-1000\r\n"
      "ExposureCurrentValue=-6\r\nExposureAutoCurrentValue=2\r\nRollCurrentValue=-1000\r\n"
      "LowLightCompensationCurrentValue=-1000\r\n"));
  ASSERT_EQ(SimCamCtl(L"power-cycle"), 0u);
  long mark = SimStatus("callCount");
  ASSERT_NO_FATAL_FAILURE(RunHost());
  Strings sets = SimControlSets(mark);
  EXPECT_TRUE(Has(sets, "set procamp 0 value=20 flags=2")) << ::testing::PrintToString(sets);
  // White balance goes out with its stored flags; a slot holding -1000 is never sent.
  EXPECT_TRUE(Has(sets, "set procamp 7 value=4600 flags=2")) << ::testing::PrintToString(sets);
  for (const std::string& s : sets) EXPECT_EQ(s.find("value=-1000"), std::string::npos) << s;
  EXPECT_FALSE(Has(sets, "set procamp 1 value=-1000 flags=2"));
  // White balance and exposure each go out twice: their auto flag (with the value the camera has,
  // here already the stored one after the first) and then their value; nothing else in between.
  auto twiceInARow = [&](const std::string& set) {
    size_t first = IndexOf(sets, set);
    return first + 1 < sets.size() && sets[first + 1] == set;
  };
  EXPECT_TRUE(twiceInARow("set procamp 7 value=4600 flags=2")) << ::testing::PrintToString(sets);
  EXPECT_TRUE(twiceInARow("set camera 4 value=-6 flags=2")) << ::testing::PrintToString(sets);
  // The image properties before the camera controls.
  EXPECT_LT(IndexOf(sets, "set procamp 7 value=4600 flags=2"), IndexOf(sets, "set camera 4 value=-6 flags=2"));

  // A group whose first value was never stored is not applied at all.
  broker.Stop();
  ASSERT_TRUE(broker.Start(folder.Path(),
                           "[QELRegistryTool]\r\nVID=1234\r\nPID=5678\r\n[Tandro]\r\n"
                           "BrightnessCurrentValue=-1000\r\nContrastCurrentValue=40\r\n"
                           "ExposureCurrentValue=0\r\nExposureAutoCurrentValue=0\r\n"
                           "RollCurrentValue=0\r\nLowLightCompensationCurrentValue=0\r\n"));
  mark = SimStatus("callCount");
  ASSERT_NO_FATAL_FAILURE(RunHost());
  EXPECT_EQ(SimControlSets(mark), Strings{}) << "a group that starts with -1000 or is all 0 is applied";
}

// A host that exits with its graph running and the filter never released ends at once and
// cleanly: nothing of the device's teardown runs while the module unloads.
TEST_F(RunRestores, AHostThatExitsWithoutReleasingTheFilterEndsCleanly) {
  ASSERT_TRUE(broker.Start(folder.Path()));
  DWORD code = 99;
  DWORD t0 = GetTickCount();
  std::string out = RunProgram(L"vcam_host_probe.exe", L"exit-running", &code, 60000);
  std::printf("the host's exit took %lu ms from its start\n",
              static_cast<unsigned long>(GetTickCount() - t0));
  EXPECT_EQ(code, 0u) << "the exit hung or crashed: " << out;
  EXPECT_GT(Field(out, "frames"), 0) << out;
}

}  // namespace

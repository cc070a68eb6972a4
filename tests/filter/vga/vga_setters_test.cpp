// The VGA build's register setters on the simulated VGA sensor camera: each value's register writes
// (bank, address, value) from the journal, the table edges, auto modes, unreadable registers, the
// port lock across a setter's run, the power-line getter and the restores' order.
#include "vga_sensor_camera.h"

#include <windows.h>

#include <thread>

#include "register_access.h"
#include "register_port_mutex.h"
#include "sim_vga_sensor.h"
#include "vga_setters.h"

namespace tandro::test {
namespace {

using Strings = std::vector<std::string>;
using Setter = int32_t (*)(DeviceControls&, StoredControlValues&, int32_t);

// One row of the table: the setter, the value passed to it, and every register access it must
// leave in the journal. An empty list means the setter touched no register at all, not even the
// bank select.
struct SetterCase {
  const char* name;
  Setter set;
  int32_t value;
  Strings accesses;  // "w D160=0003" for a write, "r 00CD=0026" for a read
};

// gtest uses this to print the parameter in failure messages, for example "Hue(-3)", instead of
// the raw bytes of the struct.
void PrintTo(const SetterCase& c, std::ostream* os) { *os << c.name << "(" << c.value << ")"; }

// Each instantiated case gets its own fixture instance, with its own controls and stored values,
// so cases do not see one another's stored slots.
class VgaSetterTable : public VgaSensorCamera, public ::testing::WithParamInterface<SetterCase> {};

// Each case passes only if the setter returns 0 and the journal since the mark equals the case's
// list exactly, in order. Out-of-range values such as Hue 9 also return 0, with an empty list.
TEST_P(VgaSetterTable, WritesTheRegistersOfItsRule) {
  const SetterCase& c = GetParam();
  // The mark is taken just before the call, so Accesses(mark) holds this setter's reads and writes
  // and nothing from the fixture's set-up.
  const uint32_t mark = JournalMark();
  EXPECT_EQ(0, c.set(controls, stored, c.value));
  EXPECT_EQ(c.accesses, Accesses(mark));
}

// Lists holding only a bank select. kBank3 stands for a setter that selects bank 3 and then writes
// nothing more, as White balance 2799 and 6501 and LowLight 2 do.
const Strings kBank0 = {"w D160=0000"};
const Strings kBank3 = {"w D160=0003"};
// Takes the list by value and puts the bank 0 select first, so Bank0({"w F567=0000"}) gives {"w
// D160=0000", "w F567=0000"}. Bank3 does the same with "w D160=0003".
Strings Bank0(Strings rest) {
  rest.insert(rest.begin(), "w D160=0000");
  return rest;
}
Strings Bank3(Strings rest) {
  rest.insert(rest.begin(), "w D160=0003");
  return rest;
}
// Builds the expected gamma writes: the bank 0 select, then F580=0000, then one write per table
// entry at consecutive addresses from F581. With 15 entries the last goes to F58F, and %04X turns
// 231 into "w F58F=00E7".
Strings Gamma(int v, std::initializer_list<int> values) {
  Strings out = Bank0({"w F580=0000"});
  int address = 0xF581;
  for (int x : values) {
    char text[32];
    std::snprintf(text, sizeof text, "w %04X=%04X", address++, x);
    out.push_back(text);
  }
  (void)v;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Setters, VgaSetterTable,
    ::testing::Values(
        SetterCase{"Brightness", vga::SetBrightness, 8, Bank0({"w F567=0000"})},
        SetterCase{"Brightness", vga::SetBrightness, 7, Bank0({"w F567=00F0"})},
        SetterCase{"Brightness", vga::SetBrightness, 0, Bank0({"w F567=0080"})},
        SetterCase{"Brightness", vga::SetBrightness, 15, Bank0({"w F567=0070"})},
        SetterCase{"Brightness", vga::SetBrightness, 20, Bank0({"w F567=007F"})},
        SetterCase{"Brightness", vga::SetBrightness, -9, Bank0({"w F567=FFF0"})},
        SetterCase{"Contrast", vga::SetContrast, 5, Bank0({"w F568=0014"})},
        SetterCase{"Contrast", vga::SetContrast, 20000, Bank0({"w F568=3880"})},
        SetterCase{"Hue", vga::SetHue, -3, Bank0({"w F560=00E5", "w F561=007D", "w F562=0001"})},
        SetterCase{"Hue", vga::SetHue, 0, Bank0({"w F560=0000", "w F561=0080", "w F562=0000"})},
        SetterCase{"Hue", vga::SetHue, 1, Bank0({"w F560=0009", "w F561=0080", "w F562=0000"})},
        SetterCase{"Hue", vga::SetHue, 8, Bank0({"w F560=0044", "w F561=006D", "w F562=0000"})},
        SetterCase{"Hue", vga::SetHue, -8, Bank0({"w F560=00BC", "w F561=006D", "w F562=0001"})},
        SetterCase{"Hue", vga::SetHue, 9, {}},
        SetterCase{"Hue", vga::SetHue, -9, {}},
        SetterCase{"Saturation", vga::SetSaturation, 0, Bank0({"w F563=0000", "w F564=0000"})},
        SetterCase{"Saturation", vga::SetSaturation, 7, Bank0({"w F563=0020", "w F564=0020"})},
        SetterCase{"Saturation", vga::SetSaturation, 16, Bank0({"w F563=004D", "w F564=004D"})},
        SetterCase{"Saturation", vga::SetSaturation, 17, {}},
        SetterCase{"Saturation", vga::SetSaturation, -1, {}},
        SetterCase{"Gamma", vga::SetGamma, 1,
                   Gamma(1, {3, 9, 18, 28, 40, 53, 68, 85, 102, 121, 141, 162, 184, 207, 231})},
        SetterCase{"Gamma", vga::SetGamma, 10,
                   Gamma(10, {37, 60, 79, 97, 113, 129, 143, 157, 171, 184, 197, 209, 221, 233, 244})},
        SetterCase{"Gamma", vga::SetGamma, 0, {}},
        SetterCase{"Gamma", vga::SetGamma, 11, {}},
        SetterCase{"Sharpness", vga::SetSharpness, 1, Bank3({"r 00CD=0026", "w 00CD=002F"})},
        SetterCase{"Sharpness", vga::SetSharpness, 9, Bank3({"r 00CD=0026", "w 00CD=0022"})},
        SetterCase{"Sharpness", vga::SetSharpness, 0, {}},
        SetterCase{"Sharpness", vga::SetSharpness, 10, {}},
        SetterCase{"WhiteBalance", vga::SetWhiteBalance, 2800,
                   Bank3({"w 0001=00B6", "w 0002=0040", "w 0003=004A"})},
        SetterCase{"WhiteBalance", vga::SetWhiteBalance, 3650,
                   Bank3({"w 0001=00B6", "w 0002=0040", "w 0003=004A"})},
        SetterCase{"WhiteBalance", vga::SetWhiteBalance, 3651,
                   Bank3({"w 0001=0096", "w 0002=0056", "w 0003=0040"})},
        SetterCase{"WhiteBalance", vga::SetWhiteBalance, 5000,
                   Bank3({"w 0001=005D", "w 0002=005F", "w 0003=0040"})},
        SetterCase{"WhiteBalance", vga::SetWhiteBalance, 6500,
                   Bank3({"w 0001=0061", "w 0002=0055", "w 0003=0040"})},
        SetterCase{"WhiteBalance", vga::SetWhiteBalance, 2799, kBank3},
        SetterCase{"WhiteBalance", vga::SetWhiteBalance, 6501, kBank3},
        SetterCase{"WhiteBalanceFlags", vga::SetWhiteBalanceFlags, 2,
                   Bank3({"r 0013=00E7", "w 0013=00E5"})},
        SetterCase{"WhiteBalanceFlags", vga::SetWhiteBalanceFlags, 1,
                   Bank3({"r 0013=00E7", "w 0013=00E7"})},
        SetterCase{"WhiteBalanceFlags", vga::SetWhiteBalanceFlags, 3,
                   Bank3({"r 0013=00E7", "w 0013=00E7"})},
        SetterCase{"Backlight", vga::SetBacklightCompensation, 0,
                   Bank3({"w 0056=0055", "w 0057=00FF", "w 0058=00FF", "w 0059=00FF"})},
        SetterCase{"Backlight", vga::SetBacklightCompensation, 1,
                   Bank3({"w 0056=0000", "w 0057=003C", "w 0058=003C", "w 0059=0000"})},
        SetterCase{"Backlight", vga::SetBacklightCompensation, 2, {}},
        SetterCase{"Gain", vga::SetGain, 4, Bank3({"w 00E2=0020"})},
        SetterCase{"PowerLine", vga::SetPowerLineFrequency, 1,
                   Bank3({"r 00EC=0088", "w 0029=00B9", "w 0050=007E", "w 0051=007E", "w 0021=0033",
                          "w 00EC=00C8"})},
        SetterCase{"PowerLine", vga::SetPowerLineFrequency, 2,
                   Bank3({"r 00EC=0088", "w 0029=00E0", "w 0050=0078", "w 0051=0064", "w 0021=0034",
                          "w 00EC=0088"})},
        SetterCase{"PowerLine", vga::SetPowerLineFrequency, 3, Bank3({"r 00EC=0088", "w 00EC=0088"})},
        SetterCase{"Exposure", vga::SetExposure, -4, Bank3({"w 000F=0000", "w 0010=007E", "w 0000=0000"})},
        SetterCase{"Exposure", vga::SetExposure, -2, Bank3({"w 000F=0001", "w 0010=007A", "w 0000=0000"})},
        SetterCase{"Exposure", vga::SetExposure, 0, Bank3({"w 000F=0000", "w 0010=0000", "w 0000=0000"})},
        SetterCase{"Exposure", vga::SetExposure, 1, {}},
        SetterCase{"Exposure", vga::SetExposure, -5, {}},
        SetterCase{"ExposureFlags", vga::SetExposureFlags, 2, Bank3({"r 0013=00E7", "w 0013=00E2"})},
        SetterCase{"ExposureFlags", vga::SetExposureFlags, 1, Bank3({"r 0013=00E7", "w 0013=00E7"})},
        SetterCase{"Roll", vga::SetRoll, 1,
                   Bank0({"r F411=0005", "w F411=0045", "w D160=0003", "r 000C=0010", "w 000C=0050",
                          "w 0016=0001", "w D160=0000", "r F411=0045", "w F411=0005"})},
        SetterCase{"Roll", vga::SetRoll, 0,
                   Bank0({"r F411=0005", "w F411=0045", "w D160=0003", "r 000C=0010", "w 000C=0010",
                          "w 0016=0000", "w D160=0000", "r F411=0045", "w F411=0005"})},
        SetterCase{"Roll", vga::SetRoll, 2,
                   Bank0({"r F411=0005", "w F411=0045", "w D160=0003", "w D160=0000", "r F411=0045",
                          "w F411=0005"})},
        SetterCase{"LowLight", vga::SetLowLightCompensation, 0,
                   Bank3({"r 0015=0042", "w 0015=0002", "w 002D=0000", "w 002E=0000"})},
        SetterCase{"LowLight", vga::SetLowLightCompensation, 1, Bank3({"r 0015=0042", "w 0015=00B6"})},
        SetterCase{"LowLight", vga::SetLowLightCompensation, 2, kBank3}),
    [](const auto& info) {
      // gtest test names may hold only letters, digits and underscores, so the minus sign becomes
      // 'm'. The case index keeps repeated name and value pairs distinct: Hue with -3 is case 8,
      // giving "Hue_m3_8".
      std::string v = std::to_string(info.param.value);
      for (char& ch : v)
        if (ch == '-') ch = 'm';
      return std::string(info.param.name) + "_" + v + "_" + std::to_string(info.index);
    });

// Every setter remembers its value, in range or not; the flag setters remember the flags.
TEST_F(VgaSensorCamera, EverySetterRemembersItsArgumentInItsSlot) {
  // Pairs each setter with the slot of stored it must fill, in the procAmp or cameraControl group.
  struct {
    Setter set;
    int32_t* slot;
  } cases[] = {{vga::SetBrightness, &stored.procAmp[kBrightness]},
               {vga::SetContrast, &stored.procAmp[kContrast]},
               {vga::SetHue, &stored.procAmp[kHue]},
               {vga::SetSaturation, &stored.procAmp[kSaturation]},
               {vga::SetGamma, &stored.procAmp[kGamma]},
               {vga::SetWhiteBalance, &stored.procAmp[kWhiteBalance]},
               {vga::SetWhiteBalanceFlags, &stored.procAmp[kWhiteBalanceAuto]},
               {vga::SetBacklightCompensation, &stored.procAmp[kBacklightCompensation]},
               {vga::SetGain, &stored.procAmp[kGain]},
               {vga::SetSharpness, &stored.procAmp[kSharpness]},
               {vga::SetPowerLineFrequency, &stored.procAmp[kPowerLineFrequency]},
               {vga::SetExposure, &stored.cameraControl[kExposure]},
               {vga::SetExposureFlags, &stored.cameraControl[kExposureAuto]},
               {vga::SetRoll, &stored.cameraControl[kRoll]},
               {vga::SetLowLightCompensation, &stored.cameraControl[kLowLightCompensation]}};
  // 77 lies past the ranges the table checks for most setters, so the slot must be filled even
  // when no register is written.
  for (const auto& c : cases) {
    c.set(controls, stored, 77);
    EXPECT_EQ(77, *c.slot);
  }
}

// Under automatic white balance or exposure a manual value is kept and written only once manual.
TEST_F(VgaSensorCamera, AutoModesWriteNoValueUntilSwitchedOff) {
  // Switching both auto flags on first means the value setters below run in the mode where they
  // only store.
  uint32_t mark = JournalMark();
  vga::SetWhiteBalanceFlags(controls, stored, 1);
  vga::SetExposureFlags(controls, stored, 1);
  // This mark leaves out the flag setters' own read-modify-writes, so the check below sees only
  // the value setters.
  const uint32_t afterFlags = JournalMark();
  vga::SetWhiteBalance(controls, stored, 5000);
  vga::SetExposure(controls, stored, -2);
  EXPECT_EQ(Strings{}, Accesses(afterFlags));
  EXPECT_EQ(5000, stored.procAmp[kWhiteBalance]);
  EXPECT_EQ(-2, stored.cameraControl[kExposure]);
  // After switching to 2, passing the stored 5000 back in must give the same entries as the 5000
  // case of the table.
  vga::SetWhiteBalanceFlags(controls, stored, 2);
  mark = JournalMark();
  vga::SetWhiteBalance(controls, stored, stored.procAmp[kWhiteBalance]);
  EXPECT_EQ(Bank3({"w 0001=005D", "w 0002=005F", "w 0003=0040"}), Accesses(mark));
}

// A register that cannot be read is not written back, and nothing after it in that step.
TEST_F(VgaSensorCamera, AReadModifyWriteWhoseReadFailedWritesNothing) {
  // The cases are exactly the setters and values whose table entries include a register read, so
  // each has a read-modify-write that can fail.
  struct {
    Setter set;
    int32_t value;
  } cases[] = {{vga::SetSharpness, 5},        {vga::SetWhiteBalanceFlags, 2},
               {vga::SetExposureFlags, 2},    {vga::SetPowerLineFrequency, 1},
               {vga::SetLowLightCompensation, 0}, {vga::SetLowLightCompensation, 1},
               {vga::SetRoll, 1}};
  for (const auto& c : cases) {
    // kAllRequests makes every read fail for this call only. The next line resets it so the
    // following case starts with working reads.
    State()->readFailures = qel::sim::kAllRequests;
    const uint32_t mark = JournalMark();
    c.set(controls, stored, c.value);
    State()->readFailures = 0;
    Strings writes;
    // Bank selects at D160 come before the failing read, so they are allowed; any other write
    // counts as a failure.
    for (const std::string& a : Accesses(mark))
      if (a[0] == 'w' && a.rfind("w D160=", 0) != 0) writes.push_back(a);
    EXPECT_EQ(Strings{}, writes) << "value " << c.value;
  }
}

TEST_F(VgaSensorCamera, ThePowerLineGetterReadsTheSensorUnlessAValueIsStored) {
  // A fresh sensor with nothing stored gives 1, 2, 1, 2 for range, step and default, and 2 for
  // both the current value and the flags.
  int32_t mn = 0, mx = 0, st = 0, df = 0, cur = 0, fl = 0;
  vga::GetPowerLineFrequency(controls, stored, &mn, &mx, &st, &df, &cur, &fl);
  EXPECT_EQ(std::vector<int32_t>({1, 2, 1, 2, 2, 2}), std::vector<int32_t>({mn, mx, st, df, cur, fl}));
  // Setting 1 writes 00EC as C8 instead of 88, the 0x40 bit. Clearing the stored slot afterwards
  // makes the getter read the sensor back.
  vga::SetPowerLineFrequency(controls, stored, 1);
  stored.procAmp[kPowerLineFrequency] = VALUE_NOT_STORED;
  vga::GetPowerLineFrequency(controls, stored, &mn, &mx, &st, &df, &cur, &fl);
  EXPECT_EQ(1, cur) << "bit 6 of sensor 0xEC now set";
  // A stored value wins over the sensor: the sensor now reports 1, yet the getter returns 2.
  stored.procAmp[kPowerLineFrequency] = 2;
  vga::GetPowerLineFrequency(controls, stored, &mn, &mx, &st, &df, &cur, &fl);
  EXPECT_EQ(2, cur);
}

// A register the getter cannot read gives no value, so the page shows no frequency it does not
// know and its Default sends no 0xFFFF over the user's choice; a stored choice still shows.
TEST_F(VgaSensorCamera, ThePowerLineGetterReportsFailureAndNoValueForAnUnreadableRegister) {
  // refused 0xD675 still lets the getter report 2 as current with no default, and refused 0xEC
  // reports the default 2 with no current. Every read failing reports neither.
  struct Case {
    uint32_t refused;  // 0: every read fails
    int32_t current, def;
  } cases[] = {{0, 0, 0}, {0xD675, 2, 0}, {0xEC, 0, 2}};
  for (const Case& c : cases) {
    // Each failure is tried with nothing stored and with 1 stored, and a stored 1 must show as
    // current whatever failed.
    for (int32_t storedValue : {VALUE_NOT_STORED, 1}) {
      stored.procAmp[kPowerLineFrequency] = storedValue;
      if (c.refused) {
        State()->refusedAddress = c.refused;
        State()->refusedAddressFailures = qel::sim::kAllRequests;
      } else {
        State()->readFailures = qel::sim::kAllRequests;
      }
      int32_t mn = 0, mx = 0, st = 0, df = 9, cur = 9, fl = 0;
      const int32_t result =
          vga::GetPowerLineFrequency(controls, stored, &mn, &mx, &st, &df, &cur, &fl);
      // Both failure switches are cleared before the checks, so a failed EXPECT cannot leave reads
      // failing for the next iteration.
      State()->readFailures = 0;
      State()->refusedAddressFailures = 0;
      // The getter returns 1 in every case even though a read failed; the failure shows only in
      // the outputs left at 0.
      EXPECT_EQ(1, result) << std::hex << c.refused;
      EXPECT_EQ(storedValue == 1 ? 1 : c.current, cur) << std::hex << c.refused;
      EXPECT_EQ(c.def, df) << std::hex << c.refused;
      EXPECT_EQ(std::vector<int32_t>({1, 2, 1, 2}), std::vector<int32_t>({mn, mx, st, fl}));
    }
  }
}

// Another caller's locked sequences on bank 1 never land between a setter's bank select and its
// writes: the setters' registers are written in bank 3 only and the other caller's in bank 1 only.
TEST_F(VgaSensorCamera, ASetterHoldsThePortLockForItsWholeRun) {
  // Starts at -1, so a thread that never gets to write its count still fails the check below.
  int mismatches = -1;
  std::thread other([&] {
    // COM is set up per thread, so the second thread needs its own apartment before it touches the
    // camera object.
    qel::sim::test::ComApartment apartment;
    mismatches = RunRegisterSequences(camera.Get(), 1, 300);
  });
  // Gain cycles through 0..7 and the power line alternates between 1 and 2, so both a plain write
  // and a read-modify-write with bank 3 interleave with the other caller.
  for (int i = 0; i < 100; ++i) {
    vga::SetGain(controls, stored, i % 8);
    vga::SetPowerLineFrequency(controls, stored, 1 + i % 2);
  }
  other.join();
  EXPECT_EQ(0, mismatches);
  // No write from the other caller may land in bank 3's 0x100..0x10F, and none of the setters'
  // register addresses may be written in bank 1.
  for (uint16_t a = 0x100; a < 0x110; ++a) EXPECT_EQ(0, Peek(3, a)) << std::hex << a;
  for (uint16_t a : {0x00E2, 0x0029, 0x0050, 0x0051, 0x0021}) EXPECT_EQ(0, Peek(1, a)) << std::hex << a;
}

// The restores load the VGA slots and call the setters in order, the flags before their values.
TEST_F(VgaSensorCamera, TheRestoresLoadTheVgaSlotsAndApplyThemThroughTheSetters) {
  // The block starts value-initialized, and only the VGA slots are filled below.
  QELRegistryToolParam block{};
  std::vector<PipeCommand> sent;
  auto send = [&](PipeCommand c) {
    sent.push_back(c);
    return 1;
  };
  // Filling the 3 MP slots with 3 would change the journal if the restore read them instead of the
  // VGA slots.
  for (int32_t& v : block.TandroProcAmp) v = 3;  // the 3 MP build's slots are not used
  // Every value here is one of the table's cases, so the expected journal below is those cases'
  // entries joined in the restore's order, with the white balance flags applied before the white
  // balance.
  const int32_t procAmp[kProcAmpValueCount] = {8, 5, -3, 16, 1, 3650, 2, 1, 4, 9, 1};
  std::copy(std::begin(procAmp), std::end(procAmp), block.Tandro2ProcAmp);
  const int32_t camera[kCameraControlValueCount] = {-4, 2, 1, 0};
  std::copy(std::begin(camera), std::end(camera), block.Tandro2CameraControl);

  uint32_t mark = JournalMark();
  // The restore returns the number of slots it applied: 11 for this group and 4 for the camera
  // group.
  EXPECT_EQ(11, vga::RestoreProcAmpValues(controls, stored, &block, send));
  Strings procAmpWrites = Accesses(mark);
  mark = JournalMark();
  EXPECT_EQ(4, vga::RestoreCameraControlValues(controls, stored, &block, send));
  Strings cameraWrites = Accesses(mark);
  // Each restore sends one load command through the callback before applying anything, so two
  // commands for two restores.
  EXPECT_EQ(std::vector<PipeCommand>({CMD_LOAD_TANDRO2, CMD_LOAD_TANDRO2}), sent);

  Strings expected = Bank0({"w F567=0000"});
  for (const char* a : {"w D160=0000", "w F568=0014", "w D160=0000", "w F560=00E5", "w F561=007D",
                        "w F562=0001", "w D160=0000", "w F563=004D", "w F564=004D"})
    expected.push_back(a);
  Strings gamma = Gamma(1, {3, 9, 18, 28, 40, 53, 68, 85, 102, 121, 141, 162, 184, 207, 231});
  expected.insert(expected.end(), gamma.begin(), gamma.end());
  for (const char* a : {"w D160=0003", "r 0013=00E7", "w 0013=00E5", "w D160=0003", "w 0001=00B6",
                        "w 0002=0040", "w 0003=004A", "w D160=0003", "w 0056=0000", "w 0057=003C",
                        "w 0058=003C", "w 0059=0000", "w D160=0003", "w 00E2=0020", "w D160=0003",
                        "r 00CD=0026", "w 00CD=0022", "w D160=0003", "r 00EC=0088", "w 0029=00B9",
                        "w 0050=007E", "w 0051=007E", "w 0021=0033", "w 00EC=00C8"})
    expected.push_back(a);
  EXPECT_EQ(expected, procAmpWrites);
  // 0x13 as the white balance flags left it (bit 1 cleared).
  EXPECT_EQ(Strings({"w D160=0003", "r 0013=00E5", "w 0013=00E0", "w D160=0003", "w 000F=0000",
                     "w 0010=007E", "w 0000=0000", "w D160=0000", "r F411=0005", "w F411=0045",
                     "w D160=0003", "r 000C=0010", "w 000C=0050", "w 0016=0001", "w D160=0000",
                     "r F411=0045", "w F411=0005", "w D160=0003", "r 0015=0042", "w 0015=0002",
                     "w 002D=0000", "w 002E=0000"}),
            cameraWrites);

  // A group whose first value is not stored is copied and not applied.
  block.Tandro2ProcAmp[kBrightness] = VALUE_NOT_STORED;
  // With the group's first slot not stored, the restore returns 0 and writes no register. The slot
  // is still copied, so stored now holds VALUE_NOT_STORED.
  mark = JournalMark();
  EXPECT_EQ(0, vga::RestoreProcAmpValues(controls, stored, &block, send));
  EXPECT_EQ(Strings{}, Accesses(mark));
  EXPECT_EQ(VALUE_NOT_STORED, stored.procAmp[kBrightness]);
}

}  // namespace
}  // namespace tandro::test

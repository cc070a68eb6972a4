// The remembered settings on their way between the broker's block and the simulated camera: the
// restores' order, flags and skip rules, the saves' merge with what the INI holds, an unmapped
// block, and the two register-backed settings. A small stand-in for the broker serves the load
// and save commands from an INI group of its own over the test's own shared block.
#include "register_camera.h"

#include <algorithm>
#include <thread>

#include "register_port_mutex.h"
#include "shared_param_block.h"
#include "stored_controls.h"

namespace tandro::test {
namespace {

using Strings = std::vector<std::string>;
using Commands = std::vector<PipeCommand>;

// What the broker does with the two commands, for this build's slots.
struct BrokerStandIn {
  // Every INI slot starts as VALUE_NOT_STORED, like a group the INI never held. Tests fill slots
  // through SetIni or by copying into them.
  explicit BrokerStandIn(QELRegistryToolParam* b) : block(b) {
    std::fill(std::begin(iniProcAmp), std::end(iniProcAmp), VALUE_NOT_STORED);
    std::fill(std::begin(iniCamera), std::end(iniCamera), VALUE_NOT_STORED);
  }
  PipeSender Sender() {
    return [this](PipeCommand c) {
      sent.push_back(c);
      if (!reachable) return 0;
      // A load copies the INI into the block and a save copies the block back. The code under test
      // therefore sees the broker's INI only through the shared block.
      if (c == CMD_LOAD_TANDRO) {
        std::copy(std::begin(iniProcAmp), std::end(iniProcAmp), block->TandroProcAmp);
        std::copy(std::begin(iniCamera), std::end(iniCamera), block->TandroCameraControl);
      } else if (c == CMD_SAVE_TANDRO) {
        std::copy(std::begin(block->TandroProcAmp), std::end(block->TandroProcAmp), iniProcAmp);
        std::copy(std::begin(block->TandroCameraControl), std::end(block->TandroCameraControl),
                  iniCamera);
      }
      return 1;
    };
  }
  QELRegistryToolParam* block;
  int32_t iniProcAmp[kProcAmpValueCount];
  int32_t iniCamera[kCameraControlValueCount];
  bool reachable = true;
  Commands sent;
};

// Turns a fixed array into a vector, so gtest can compare and print whole groups.
template <size_t N>
std::vector<int32_t> Values(const int32_t (&a)[N]) {
  return std::vector<int32_t>(a, a + N);
}

class StoredControls : public RegisterCamera {
 protected:
  void SetUp() override {
    RegisterCamera::SetUp();
    // The fixture's own shared block must map. It is then assigned a value-initialized struct, so
    // no slot values from an earlier test remain.
    ASSERT_EQ(1, shared.OpenSharedParamBlock());
    block = shared.Param();
    *block = QELRegistryToolParam{};
    broker.block = block;
    controls.Bind(camera.Get());
  }
  // Only as many slots as given are copied. SetIni(..., {}) leaves the camera group at
  // VALUE_NOT_STORED.
  void SetIni(std::initializer_list<int32_t> procAmp, std::initializer_list<int32_t> camera) {
    std::copy(procAmp.begin(), procAmp.end(), broker.iniProcAmp);
    std::copy(camera.begin(), camera.end(), broker.iniCamera);
  }
  // The camera's reads fail: of one register, of every register (kEveryRead), or none
  // (kNoFault).
  static constexpr uint32_t kEveryRead = 0xFFFFFFFF, kNoFault = 0;
  // Example: FailReads(0x3C00) sets readFailures to 0 and refusedAddress to 0x3C00, with every
  // request to that address refused. FailReads(kEveryRead) refuses all reads and names no address.
  // kNoFault, being 0, clears all three fields.
  void FailReads(uint32_t refused) {
    State()->readFailures = refused == kEveryRead ? qel::sim::kAllRequests : 0;
    State()->refusedAddress = refused == kEveryRead ? 0 : refused;
    State()->refusedAddressFailures = refused && refused != kEveryRead ? qel::sim::kAllRequests : 0;
  }

  SharedParamBlock shared;
  QELRegistryToolParam* block = nullptr;
  BrokerStandIn broker{nullptr};
  DeviceControls controls;
  // Its slots start as not stored; the unmapped-block test relies on this.
  StoredControlValues stored;
};

class Restores : public StoredControls {};

// The eleven slots hold brightness, contrast, hue, saturation, gamma, white balance, the white
// balance flags, backlight, gain, sharpness and power line. The return of 11 counts ten Sets plus
// the power-line register write. Sharpness is sent last, after gain.
TEST_F(Restores, ImageGroupGoesOutInOrderWithTheWhiteBalanceFlagsFirst) {
  // White balance starts automatic at 4600; the stored settings make it manual at 5000.
  SetIni({10, 60, 5, 70, 120, 5000, 2, 2, 30, 5, 2}, {});
  // The two marks cover separate logs: camera interface calls and register accesses.
  const uint32_t calls = CallMark(), journal = JournalMark();
  EXPECT_EQ(11, RestoreProcAmpValues(controls, stored, block, broker.Sender()));
  EXPECT_EQ(Strings({"set procamp 0 value=10 flags=2", "set procamp 1 value=60 flags=2",
                     "set procamp 2 value=5 flags=2", "set procamp 3 value=70 flags=2",
                     "set procamp 5 value=120 flags=2",
                     "set procamp 7 value=4600 flags=2",  // the flags with the current value
                     "set procamp 7 value=5000 flags=2", "set procamp 8 value=2 flags=2",
                     "set procamp 9 value=30 flags=2", "set procamp 4 value=5 flags=2"}),
            Calls(calls, true));
  // 60 Hz: the sensor's banding bit cleared.
  EXPECT_EQ(Strings({"w D160=0003", "r 3C00=0004", "w 3C00=0000"}), Accesses(journal));
  // The loaded group is kept in stored as well as being applied.
  EXPECT_EQ(Values(broker.iniProcAmp), Values(stored.procAmp));
  // A restore sends only the load command, never a save.
  EXPECT_EQ(Commands({CMD_LOAD_TANDRO}), broker.sent);
  EXPECT_EQ(5000, State()->procAmp[VideoProcAmp_WhiteBalance].value);
  EXPECT_EQ(2, State()->procAmp[VideoProcAmp_WhiteBalance].flags);
}

// The camera slots hold exposure, its flags, roll and low light. The return of 4 counts three Sets
// and the low-light register sequence. The flags go out first, with the fresh camera's -6, and
// only then is -5 set.
TEST_F(Restores, CameraGroupSetsExposureFlagsBeforeExposureThenRollAndLowLight) {
  SetIni({}, {-5, 2, 1, 1});
  const uint32_t calls = CallMark(), journal = JournalMark();
  EXPECT_EQ(4, RestoreCameraControlValues(controls, stored, block, broker.Sender()));
  EXPECT_EQ(Strings({"set camera 4 value=-6 flags=2", "set camera 4 value=-5 flags=2",
                     "set camera 2 value=1 flags=2"}),
            Calls(calls, true));
  // After a D160 write of 1, low light 1 goes to D047. After a D160 write of 3, one bit is set in
  // each sensor register: 0x78 becomes 0x7C and 0x30 becomes 0x70.
  EXPECT_EQ(Strings({"w D160=0001", "w D047=0001", "w D160=0003", "r 3A00=0078", "r 3A05=0030",
                     "w 3A00=007C", "w 3A05=0070"}),
            Accesses(journal));
  EXPECT_EQ(Values(broker.iniCamera), Values(stored.cameraControl));
}

struct SkipCase {
  const char* name;
  std::vector<int32_t> procAmp;
  int applied;  // camera operations sent
  size_t sets;  // of them, Set calls of the camera's interfaces
};

class RestoreSkips : public Restores, public ::testing::WithParamInterface<SkipCase> {};

// Whatever the group holds, stored receives it, whether or not anything is sent.
TEST_P(RestoreSkips, GroupIsCopiedAndAppliedOnlyWhenStored) {
  const SkipCase c = GetParam();
  std::copy(c.procAmp.begin(), c.procAmp.end(), broker.iniProcAmp);
  const uint32_t calls = CallMark();
  EXPECT_EQ(c.applied, RestoreProcAmpValues(controls, stored, block, broker.Sender()));
  EXPECT_EQ(c.procAmp, Values(stored.procAmp)) << "copied whether applied or not";
  EXPECT_EQ(c.sets, Calls(calls, true).size());
}

// A group is copied but not applied when its brightness slot is not stored or when every slot is
// zero. A single nonzero slot is enough to apply them all, zeros included. In SomeSlotsNotStored
// the three -1000 slots drop gamma's Set, the white balance flags Set and the power-line write: 11
// − 3 = 8 operations, all of them Sets.
INSTANTIATE_TEST_SUITE_P(
    Groups, RestoreSkips,
    ::testing::Values(
        SkipCase{"BrightnessNotStored", {-1000, 60, 5, 70, 120, 5000, 2, 2, 30, 5, 2}, 0, 0},
        SkipCase{"AllZero", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        SkipCase{"BrightnessZeroRestNot", {0, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 11, 10},
        // Slots the INI never held are left alone: no flags of -1000, no register write of it.
        SkipCase{"SomeSlotsNotStored", {10, 60, 5, 70, -1000, 5000, -1000, 2, 30, 5, -1000}, 8, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// Brightness 0 is sent as a real value, first, with the usual flags 2.
TEST_F(Restores, ZerosAreAppliedWhenTheGroupHoldsAnythingElse) {
  SetIni({0, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {});
  const uint32_t calls = CallMark();
  RestoreProcAmpValues(controls, stored, block, broker.Sender());
  const Strings sets = Calls(calls, true);
  ASSERT_EQ(10u, sets.size());
  EXPECT_EQ("set procamp 0 value=0 flags=2", sets[0]);
  EXPECT_EQ("set procamp 1 value=60 flags=2", sets[1]);
}

// The camera group follows the same two rules. When exposure is not stored, or all four slots are
// zero, nothing is set and the register journal does not move, yet stored still takes the group.
TEST_F(Restores, CameraGroupSkipRules) {
  for (auto group : {std::vector<int32_t>{-1000, 2, 1, 1}, std::vector<int32_t>{0, 0, 0, 0}}) {
    std::copy(group.begin(), group.end(), broker.iniCamera);
    const uint32_t calls = CallMark(), journal = JournalMark();
    EXPECT_EQ(0, RestoreCameraControlValues(controls, stored, block, broker.Sender()));
    EXPECT_EQ(group, Values(stored.cameraControl));
    EXPECT_TRUE(Calls(calls, true).empty());
    EXPECT_EQ(journal, JournalMark());
  }
}

// With no block mapped, no command goes to the broker, nothing reaches the camera or its
// registers, and stored stays not stored.
TEST_F(Restores, UnmappedBlockAppliesAndSendsNothing) {
  SetIni({10, 60, 5, 70, 120, 5000, 2, 2, 30, 5, 2}, {-5, 2, 1, 1});
  const uint32_t calls = CallMark(), journal = JournalMark();
  EXPECT_EQ(0, RestoreProcAmpValues(controls, stored, nullptr, broker.Sender()));
  EXPECT_EQ(0, RestoreCameraControlValues(controls, stored, nullptr, broker.Sender()));
  EXPECT_EQ(0, SaveProcAmpValues(stored, nullptr, broker.Sender()));
  EXPECT_EQ(0, SaveCameraControlValues(stored, nullptr, broker.Sender()));
  EXPECT_TRUE(broker.sent.empty());
  EXPECT_EQ(calls, CallMark());
  EXPECT_EQ(journal, JournalMark());
  EXPECT_EQ(VALUE_NOT_STORED, stored.procAmp[kBrightness]);
}

// The unreachable broker returns 0 and leaves the block untouched, and the restore applies what
// the block holds. Brightness 12 is nonzero, so all 11 operations go out, the zero slots included.
TEST_F(Restores, UnreachableBrokerRestoresWhatTheBlockHolds) {
  broker.reachable = false;
  std::fill(std::begin(block->TandroProcAmp), std::end(block->TandroProcAmp), 0);
  block->TandroProcAmp[kBrightness] = 12;
  block->TandroProcAmp[kPowerLineFrequency] = 1;
  EXPECT_EQ(11, RestoreProcAmpValues(controls, stored, block, broker.Sender()));
  EXPECT_EQ(12, stored.procAmp[kBrightness]);
}

// ---- saves ----

class Saves : public Restores {
 protected:
  // The INI contents each save test starts from: the same groups the restore tests loaded.
  const std::vector<int32_t> kIniProcAmp = {10, 60, 5, 70, 120, 5000, 2, 2, 30, 5, 2};
  const std::vector<int32_t> kIniCamera = {-5, 2, 1, 1};
  void SetUp() override {
    Restores::SetUp();
    std::copy(kIniProcAmp.begin(), kIniProcAmp.end(), broker.iniProcAmp);
    std::copy(kIniCamera.begin(), kIniCamera.end(), broker.iniCamera);
  }
};

// Each save sends a load before the save. With nothing loaded into or set in stored, the INI
// round-trips unchanged and each call returns 1.
TEST_F(Saves, BeforeAnythingWasLoadedTheIniKeepsItsValues) {
  EXPECT_EQ(1, SaveProcAmpValues(stored, block, broker.Sender()));
  EXPECT_EQ(1, SaveCameraControlValues(stored, block, broker.Sender()));
  EXPECT_EQ(kIniProcAmp, Values(broker.iniProcAmp));
  EXPECT_EQ(kIniCamera, Values(broker.iniCamera));
  EXPECT_EQ(Commands({CMD_LOAD_TANDRO, CMD_SAVE_TANDRO, CMD_LOAD_TANDRO, CMD_SAVE_TANDRO}),
            broker.sent);
}

// A value set before any load replaces only its own slot. Every other slot keeps the INI's value.
TEST_F(Saves, ASetBeforeAnyLoadIsStoredAndOnlyIt) {
  SetPowerLineFrequency(camera.Get(), stored, 1);
  EXPECT_EQ(1, SaveProcAmpValues(stored, block, broker.Sender()));
  std::vector<int32_t> expected = kIniProcAmp;
  expected[kPowerLineFrequency] = 1;
  EXPECT_EQ(expected, Values(broker.iniProcAmp));
}

// The load sent ahead of each save overwrites the block's zeroed camera group with the INI's
// values. The procamp save therefore writes back the INI's camera group, not the zeros.
TEST_F(Saves, TheOtherGroupIsStoredAsTheIniHoldsIt) {
  RestoreProcAmpValues(controls, stored, block, broker.Sender());
  stored.procAmp[kGain] = 44;
  // The block's camera group went stale meanwhile (another camera, zeros of a new block).
  std::fill(std::begin(block->TandroCameraControl), std::end(block->TandroCameraControl), 0);
  EXPECT_EQ(1, SaveProcAmpValues(stored, block, broker.Sender()));
  std::vector<int32_t> expected = kIniProcAmp;
  expected[kGain] = 44;
  EXPECT_EQ(expected, Values(broker.iniProcAmp));
  EXPECT_EQ(kIniCamera, Values(broker.iniCamera));

  // Only roll was given a value in stored's camera group, so only roll changes in the INI.
  stored.cameraControl[kRoll] = 3;
  EXPECT_EQ(1, SaveCameraControlValues(stored, block, broker.Sender()));
  EXPECT_EQ(3, broker.iniCamera[kRoll]);
  EXPECT_EQ(-5, broker.iniCamera[kExposure]) << "never loaded here, so the INI's value stays";
  EXPECT_EQ(expected, Values(broker.iniProcAmp));
}

// When the INI cannot be loaded, the save has nothing to merge into. It returns 0 and sends no
// save command.
TEST_F(Saves, NoSaveWhenTheIniCouldNotBeLoaded) {
  stored.procAmp[kGain] = 44;
  broker.reachable = false;
  EXPECT_EQ(0, SaveProcAmpValues(stored, block, broker.Sender()));
  EXPECT_EQ(Commands({CMD_LOAD_TANDRO}), broker.sent);
  EXPECT_EQ(kIniProcAmp, Values(broker.iniProcAmp));
}

// ---- register-backed settings ----

struct PowerLineCase {
  uint16_t before;
  int32_t value;
  uint16_t after;
};
class PowerLine : public StoredControls, public ::testing::WithParamInterface<PowerLineCase> {};

// Value 1 sets 0x0004 in 0x3C00 and value 2 clears it, keeping the other bits: 0x00F0 becomes
// 0x00F4. Value 3 writes the register back unchanged. The journal always shows the D160 write of
// 3, then the read, then the write.
TEST_P(PowerLine, SetsOrClearsTheSensorBandingBitAndWritesItBack) {
  const PowerLineCase c = GetParam();
  // Bank 3's 0x3C00 is seeded so that the journal's read shows the case's before value.
  State()->registers[3][0x3C00] = c.before;
  const uint32_t journal = JournalMark();
  EXPECT_EQ(0, SetPowerLineFrequency(camera.Get(), stored, c.value));
  char read[16], write[16];
  std::snprintf(read, sizeof(read), "r 3C00=%04X", c.before);
  std::snprintf(write, sizeof(write), "w 3C00=%04X", c.after);
  EXPECT_EQ(Strings({"w D160=0003", read, write}), Accesses(journal));
  // The value is remembered even for 3, which changes no bit.
  EXPECT_EQ(c.value, stored.procAmp[kPowerLineFrequency]);
}

INSTANTIATE_TEST_SUITE_P(
    Values, PowerLine,
    ::testing::Values(PowerLineCase{0x0000, 1, 0x0004}, PowerLineCase{0x00F0, 1, 0x00F4},
                      PowerLineCase{0x00F4, 2, 0x00F0}, PowerLineCase{0x0004, 2, 0x0000},
                      PowerLineCase{0x00F4, 3, 0x00F4}, PowerLineCase{0x0000, 3, 0x0000}));

// With nothing stored, cur comes from the sensor bit and df from the controller. Afterwards a
// stored 2 wins over the sensor's 1.
TEST_F(StoredControls, PowerLineReadReportsTheStoredValueOverTheSensor) {
  int32_t mn, mx, st, df, cur, fl;
  EXPECT_EQ(0, GetPowerLineFrequency(camera.Get(), stored, &mn, &mx, &st, &df, &cur, &fl));
  EXPECT_EQ(1, cur) << "the sensor's banding bit is set at power-on: 50 Hz";
  EXPECT_EQ(2, df) << "the controller's default register";
  EXPECT_EQ(1, mn);
  EXPECT_EQ(2, mx);
  EXPECT_EQ(2, fl);
  stored.procAmp[kPowerLineFrequency] = 2;
  EXPECT_EQ(0, GetPowerLineFrequency(camera.Get(), stored, &mn, &mx, &st, &df, &cur, &fl));
  EXPECT_EQ(2, cur);
}

// A register the getter cannot read gives no value, so the page shows no frequency it does not
// know and its Default sends no 0xFFFF over the user's choice; a stored choice still shows.
TEST_F(StoredControls, PowerLineReadOfAnUnreadableRegisterReportsFailureAndNoValue) {
  // Each case names the refused read and the cur and df it leaves. Refusing 0xD675 loses only the
  // default, since the sensor still gives 1. Refusing 0x3C00 loses only the current value, since
  // the controller still gives 2.
  struct Case {
    uint32_t refused;
    int32_t current, def;
  } cases[] = {{kEveryRead, 0, 0}, {0xD675, 1, 0}, {0x3C00, 0, 2}};
  for (const Case& c : cases) {
    for (int32_t storedValue : {VALUE_NOT_STORED, 2}) {
      stored.procAmp[kPowerLineFrequency] = storedValue;
      FailReads(c.refused);
      // df and cur start at 9, so an output left unwritten would show.
      int32_t mn = 0, mx = 0, st = 0, df = 9, cur = 9, fl = 0;
      const int32_t result =
          GetPowerLineFrequency(camera.Get(), stored, &mn, &mx, &st, &df, &cur, &fl);
      // Reads are refused only around the call, so each pass starts fault-free.
      FailReads(kNoFault);
      EXPECT_EQ(1, result) << std::hex << c.refused;
      EXPECT_EQ(storedValue == 2 ? 2 : c.current, cur) << std::hex << c.refused;
      EXPECT_EQ(c.def, df) << std::hex << c.refused;
      EXPECT_EQ(std::vector<int32_t>({1, 2, 1, 2}), std::vector<int32_t>({mn, mx, st, fl}));
    }
  }
}

// The same for low light: an unreadable 0xD047 gives neither a default nor a current value
// (0xFFFF once checked the page's box and its Default stored "on"); a stored choice still shows.
TEST_F(StoredControls, LowLightReadOfAnUnreadableRegisterReportsFailureAndNoValue) {
  // The default is always kLowLightNoValue, and so is the current value unless 0 is stored. The
  // range outputs are filled either way.
  for (uint32_t refused : {kEveryRead, 0xD047u}) {
    for (int32_t storedValue : {VALUE_NOT_STORED, 0}) {
      stored.cameraControl[kLowLightCompensation] = storedValue;
      FailReads(refused);
      int32_t mn = 9, mx = 9, st = 9, df = 9, cur = 9, fl = 9;
      const int32_t result =
          GetLowLightCompensation(camera.Get(), stored, &mn, &mx, &st, &df, &cur, &fl);
      FailReads(kNoFault);
      EXPECT_EQ(1, result) << std::hex << refused;
      EXPECT_EQ(kLowLightNoValue, df) << std::hex << refused;
      EXPECT_EQ(storedValue == 0 ? 0 : kLowLightNoValue, cur) << std::hex << refused;
      EXPECT_EQ(std::vector<int32_t>({0, 1, 1, 2}), std::vector<int32_t>({mn, mx, st, fl}));
    }
  }
}

// Value 2 writes the controller and reads both sensor registers but writes neither of them. The
// sensor therefore keeps the 0x78 and 0x30 that value 0 left behind.
TEST_F(StoredControls, LowLightWritesTheControllerAndBothSensorBits) {
  struct Case {
    int32_t value;
    Strings accesses;
  } cases[] = {
      {1,
       {"w D160=0001", "w D047=0001", "w D160=0003", "r 3A00=0078", "r 3A05=0030", "w 3A00=007C",
        "w 3A05=0070"}},
      {0,
       {"w D160=0001", "w D047=0000", "w D160=0003", "r 3A00=007C", "r 3A05=0070", "w 3A00=0078",
        "w 3A05=0030"}},
      {2, {"w D160=0001", "w D047=0002", "w D160=0003", "r 3A00=0078", "r 3A05=0030"}},
  };
  for (const Case& c : cases) {
    const uint32_t journal = JournalMark();
    EXPECT_EQ(0, SetLowLightCompensation(camera.Get(), stored, c.value));
    EXPECT_EQ(c.accesses, Accesses(journal)) << c.value;
    EXPECT_EQ(c.value, stored.cameraControl[kLowLightCompensation]);
  }
  // After the last case the controller holds 2, so with nothing stored both cur and df read 2. A
  // stored 0 then overrides the current value.
  int32_t mn, mx, st, df, cur, fl;
  stored.cameraControl[kLowLightCompensation] = VALUE_NOT_STORED;
  EXPECT_EQ(0, GetLowLightCompensation(camera.Get(), stored, &mn, &mx, &st, &df, &cur, &fl));
  EXPECT_EQ(2, cur);
  EXPECT_EQ(2, df);
  stored.cameraControl[kLowLightCompensation] = 0;
  EXPECT_EQ(0, GetLowLightCompensation(camera.Get(), stored, &mn, &mx, &st, &df, &cur, &fl));
  EXPECT_EQ(0, cur);
}

TEST_F(StoredControls, RegisterThatCouldNotBeReachedIsNotWrittenBack) {
  // The bank select fails all its tries: no register of an unknown bank is read or written.
  State()->registerFailures = 10;
  uint32_t journal = JournalMark();
  SetPowerLineFrequency(camera.Get(), stored, 1);
  EXPECT_EQ(10u, JournalMark() - journal);
  // Set again, so that the low-light call meets the same ten refusals.
  State()->registerFailures = 10;
  journal = JournalMark();
  SetLowLightCompensation(camera.Get(), stored, 1);
  EXPECT_EQ(10u, JournalMark() - journal);
  EXPECT_EQ(0x0004, Peek(3, 0x3C00));
  EXPECT_EQ(0x0000, Peek(1, 0xD047));
}

// Another caller keeps the register port past the wait: the settings are remembered, but no
// register is read or written unlocked, where another process's bank select could come between.
TEST_F(StoredControls, ASettingThatCannotHaveThePortLockTouchesNoRegister) {
  // These are manual-reset events: held tells this thread that the lock has been taken, and done
  // lets the holder release it.
  UniqueHandle held(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread holder([&] {
    RegisterPortLock lock;
    SetEvent(held.Get());
    WaitForSingleObject(done.Get(), 60000);
  });
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held.Get(), 10000));
  const uint32_t mark = JournalMark();
  // At once, so the test waits out the lock's bound only once.
  std::thread powerLine([&] { SetPowerLineFrequency(camera.Get(), stored, 1); });
  std::thread lowLightRead([&] {
    int32_t mn, mx, st, df, cur, fl;
    GetLowLightCompensation(camera.Get(), stored, &mn, &mx, &st, &df, &cur, &fl);
  });
  // The third caller runs on this thread, overlapping the other two.
  SetLowLightCompensation(camera.Get(), stored, 1);
  powerLine.join();
  lowLightRead.join();
  // done is signalled only after all three callers have returned, so the holder keeps the lock
  // through each of their waits.
  SetEvent(done.Get());
  holder.join();
  // An unchanged journal mark means no register access at all. The printout lists any access that
  // did get through.
  EXPECT_EQ(mark, JournalMark()) << ::testing::PrintToString(Accesses(mark));
  // Both settings are remembered, though none reached a register.
  EXPECT_EQ(1, stored.procAmp[kPowerLineFrequency]);
  EXPECT_EQ(1, stored.cameraControl[kLowLightCompensation]);
}

}  // namespace
}  // namespace tandro::test

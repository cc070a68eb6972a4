// The callback tables handed to the page library, on the simulated camera: which slots are filled
// for what the camera offers, what each kind of callback sends to the camera, and how the
// remembered values override and follow what the camera reports.
#include "register_camera.h"

#include "control_callbacks.h"
#include "sim_controls.h"

#include <cstring>

namespace tandro::test {
namespace {

using Strings = std::vector<std::string>;
using qel::sim::SimControlIface;

// Views a callback table as an array of pointer slots. This relies on the table consisting only of
// pointer-sized members with no padding, so sizeof(Table)/sizeof(void*) is the slot count: 25 for
// proc amp and 21 for camera control. memcpy copies the bytes rather than reading the table
// through a pointer of another type.
template <class Table>
std::vector<bool> Filled(const Table& t) {
  constexpr size_t n = sizeof(Table) / sizeof(void*);
  void* slots[n];
  std::memcpy(slots, &t, sizeof(Table));
  std::vector<bool> out;
  for (void* s : slots) out.push_back(s != nullptr);
  return out;
}

// Builds an expected slot pattern, for example Slots(4, {1, 3}) gives false, true, false, true.
// Every index in the list must be below count.
std::vector<bool> Slots(size_t count, std::initializer_list<int> filled) {
  std::vector<bool> out(count, false);
  for (int i : filled) out[static_cast<size_t>(i)] = true;
  return out;
}

// Binds DeviceControls to the registered simulated camera for each test. The int32_t fields
// receive the outputs of every get callback.
class ControlCallbacksTest : public RegisterCamera {
 protected:
  void SetUp() override {
    RegisterCamera::SetUp();
    controls.Bind(camera.Get());
  }
  // Returns the simulator's per-property configuration, through which a test withdraws support or
  // makes range queries or sets fail.
  qel::sim::SimControlConfig* Config(SimControlIface iface, long property) {
    return qel::sim::ControlConfig(State(), iface, property);
  }
  DeviceControls controls;
  StoredControlValues stored;
  int32_t mn = 0, mx = 0, st = 0, df = 0, cur = 0, fl = 0;
};

TEST_F(ControlCallbacksTest, SlotsFollowWhatTheCameraOffers) {
  // The simulated camera offers everything but Iris.
  EXPECT_EQ(Slots(25, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21,
                       22, 23}),
            Filled(BuildProcAmpCallbacks(controls, stored)));
  EXPECT_EQ(Slots(21, {0, 1, 2, 3, 6, 7, 8, 12, 13, 14, 15, 16, 17, 18, 19}),
            Filled(BuildCameraControlCallbacks(controls, stored)));

  // Support is asked anew at every build: a property the camera stopped offering loses its slots.
  Config(SimControlIface::CameraControl, CameraControl_Zoom)->supported = 0;
  Config(SimControlIface::ProcAmp, VideoProcAmp_WhiteBalance)->supported = 0;
  EXPECT_EQ(Slots(25, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19, 20, 21, 22, 23}),
            Filled(BuildProcAmpCallbacks(controls, stored)));
  EXPECT_EQ(Slots(21, {2, 3, 6, 7, 8, 12, 13, 14, 15, 16, 17, 18, 19}),
            Filled(BuildCameraControlCallbacks(controls, stored)));

  // Without a camera only the register settings remain.
  DeviceControls none;
  // Slots 22-23 and 18-19 stay filled with no camera bound.
  EXPECT_EQ(Slots(25, {22, 23}), Filled(BuildProcAmpCallbacks(none, stored)));
  EXPECT_EQ(Slots(21, {18, 19}), Filled(BuildCameraControlCallbacks(none, stored)));
}

// storedSlot indexes stored.procAmp when cameraGroup is false and stored.cameraControl when it is
// true.
struct SetCase {
  const char* name;
  bool cameraGroup;
  int slot;           // the callback's slot in its table
  int storedSlot;     // its remembered value; -1 for a plain set
  const char* call;   // what reaches the camera
};

class SetCallbacks : public ControlCallbacksTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetCallbacks, ReachTheCameraAndRememberOnlyStoredSettings) {
  const SetCase c = GetParam();
  const auto pa = BuildProcAmpCallbacks(controls, stored);
  const auto cc = BuildCameraControlCallbacks(controls, stored);
  // Twenty-five entries hold the larger proc amp table. The camera control table fills only its
  // first 21.
  void* slots[25] = {};
  if (c.cameraGroup)
    std::memcpy(slots, &cc, sizeof(cc));
  else
    std::memcpy(slots, &pa, sizeof(pa));
  // The case's slot must hold a setter taking one value, which is why every slot listed in the
  // cases is odd.
  auto set = reinterpret_cast<qelp::SetPropertyFn>(slots[c.slot]);
  ASSERT_NE(nullptr, set);
  const StoredControlValues before = stored;
  // Only simulator calls made after this mark are returned by Calls below.
  const uint32_t mark = CallMark();
  set(1);
  // A single set sends exactly one call, carrying value 1 with flags=2.
  EXPECT_EQ(Strings({c.call}), Calls(mark, true));
  // Only the case's own remembered entry may become 1. Every other entry, and every entry for
  // plain sets with -1, must equal the snapshot taken before the call.
  for (int i = 0; i < kProcAmpValueCount; ++i) {
    const bool mine = !c.cameraGroup && i == c.storedSlot;
    EXPECT_EQ(mine ? 1 : before.procAmp[i], stored.procAmp[i]) << i;
  }
  for (int i = 0; i < kCameraControlValueCount; ++i) {
    const bool mine = c.cameraGroup && i == c.storedSlot;
    EXPECT_EQ(mine ? 1 : before.cameraControl[i], stored.cameraControl[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Slots, SetCallbacks,
    ::testing::Values(SetCase{"Brightness", false, 1, kBrightness, "set procamp 0 value=1 flags=2"},
                      SetCase{"Contrast", false, 3, kContrast, "set procamp 1 value=1 flags=2"},
                      SetCase{"Hue", false, 5, kHue, "set procamp 2 value=1 flags=2"},
                      SetCase{"Saturation", false, 7, kSaturation, "set procamp 3 value=1 flags=2"},
                      SetCase{"Sharpness", false, 9, kSharpness, "set procamp 4 value=1 flags=2"},
                      SetCase{"Gamma", false, 11, kGamma, "set procamp 5 value=1 flags=2"},
                      SetCase{"WhiteBalance", false, 13, kWhiteBalance,
                              "set procamp 7 value=1 flags=2"},
                      SetCase{"Backlight", false, 17, kBacklightCompensation,
                              "set procamp 8 value=1 flags=2"},
                      SetCase{"Gain", false, 19, kGain, "set procamp 9 value=1 flags=2"},
                      SetCase{"ColorEnable", false, 21, -1, "set procamp 6 value=1 flags=2"},
                      SetCase{"Zoom", true, 1, -1, "set camera 3 value=1 flags=2"},
                      SetCase{"Focus", true, 3, -1, "set camera 6 value=1 flags=2"},
                      SetCase{"Exposure", true, 7, kExposure, "set camera 4 value=1 flags=2"},
                      SetCase{"Pan", true, 13, -1, "set camera 0 value=1 flags=2"},
                      SetCase{"Tilt", true, 15, -1, "set camera 1 value=1 flags=2"},
                      SetCase{"Roll", true, 17, kRoll, "set camera 2 value=1 flags=2"}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return info.param.name; });

// With nothing remembered, the get reports the camera's current value of 55. After 40 is
// remembered, it reports 40, but the range (minimum -64) still comes from the camera.
TEST_F(ControlCallbacksTest, StoredGetReportsTheRememberedValueAndFlags) {
  const auto pa = BuildProcAmpCallbacks(controls, stored);
  State()->procAmp[VideoProcAmp_Brightness] = {55, 2};
  EXPECT_EQ(0, pa.GetBrightness(&mn, &mx, &st, &df, &cur, &fl));
  EXPECT_EQ(55, cur) << "nothing remembered: the camera's value";
  stored.procAmp[kBrightness] = 40;
  EXPECT_EQ(0, pa.GetBrightness(&mn, &mx, &st, &df, &cur, &fl));
  EXPECT_EQ(40, cur);
  EXPECT_EQ(-64, mn) << "the range is the camera's";

  // For white balance, the value comes from the camera but the flags come from the remembered auto
  // entry.
  State()->procAmp[VideoProcAmp_WhiteBalance] = {5000, 2};
  stored.procAmp[kWhiteBalanceAuto] = 1;
  EXPECT_EQ(0, pa.GetWhiteBalance(&mn, &mx, &st, &df, &cur, &fl));
  EXPECT_EQ(5000, cur);
  EXPECT_EQ(1, fl) << "the remembered auto flags, whatever the camera reports";

  // For exposure, both the value and the flags come from the remembered entries.
  const auto cc = BuildCameraControlCallbacks(controls, stored);
  stored.cameraControl[kExposureAuto] = 2;
  stored.cameraControl[kExposure] = -9;
  EXPECT_EQ(0, cc.GetExposure(&mn, &mx, &st, &df, &cur, &fl));
  EXPECT_EQ(-9, cur);
  EXPECT_EQ(2, fl);
}

// Gain has a remembered entry and its get returns 0 despite the failing range query. ColorEnable
// has no remembered entry, and its plain get returns 1.
TEST_F(ControlCallbacksTest, StoredGetSucceedsEvenWhenTheCameraRefusesAndPlainGetDoesNot) {
  const auto pa = BuildProcAmpCallbacks(controls, stored);
  Config(SimControlIface::ProcAmp, VideoProcAmp_Gain)->failGetRange = 1;
  Config(SimControlIface::ProcAmp, VideoProcAmp_ColorEnable)->failGetRange = 1;
  ASSERT_NE(nullptr, pa.GetGain);
  EXPECT_EQ(0, pa.GetGain(&mn, &mx, &st, &df, &cur, &fl));
  ASSERT_NE(nullptr, pa.GetColorEnable);
  EXPECT_EQ(1, pa.GetColorEnable(&mn, &mx, &st, &df, &cur, &fl));
}

// A flags setter resends the camera's current value with the new flags, for example white balance
// 5100 with flags=1. It remembers the auto flag but leaves the value itself unremembered.
TEST_F(ControlCallbacksTest, FlagsSettersRememberTheAutoFlagsAndSendThem) {
  const auto pa = BuildProcAmpCallbacks(controls, stored);
  const auto cc = BuildCameraControlCallbacks(controls, stored);
  State()->procAmp[VideoProcAmp_WhiteBalance] = {5100, 2};
  State()->cameraControl[CameraControl_Exposure] = {-5, 2};
  const uint32_t mark = CallMark();
  pa.SetWhiteBalanceFlags(1);
  cc.SetExposureFlags(1);
  EXPECT_EQ(Strings({"set procamp 7 value=5100 flags=1", "set camera 4 value=-5 flags=1"}),
            Calls(mark, true));
  EXPECT_EQ(1, stored.procAmp[kWhiteBalanceAuto]);
  EXPECT_EQ(1, stored.cameraControl[kExposureAuto]);
  EXPECT_EQ(VALUE_NOT_STORED, stored.procAmp[kWhiteBalance]);
}

// The camera refuses the set, yet the value 33 is remembered all the same.
TEST_F(ControlCallbacksTest, RefusedSetIsStillRemembered) {
  const auto pa = BuildProcAmpCallbacks(controls, stored);
  Config(SimControlIface::ProcAmp, VideoProcAmp_Gain)->failSet = 1;
  pa.SetGain(33);
  EXPECT_EQ(33, stored.procAmp[kGain]);
}

TEST_F(ControlCallbacksTest, RegisterSettingsGoToTheirRegistersAndAreRemembered) {
  const auto pa = BuildProcAmpCallbacks(controls, stored);
  const auto cc = BuildCameraControlCallbacks(controls, stored);
  pa.SetPowerLineFrequency(1);
  EXPECT_EQ(1, stored.procAmp[kPowerLineFrequency]);
  EXPECT_EQ(0x4, Peek(3, 0x3C00) & 0x4) << "50 Hz sets the banding bit";
  // Value 2 clears the bit again, and the get then reports the remembered 2.
  pa.SetPowerLineFrequency(2);
  EXPECT_EQ(0, Peek(3, 0x3C00) & 0x4);
  EXPECT_EQ(0, pa.GetPowerLineFrequency(&mn, &mx, &st, &df, &cur, &fl));
  EXPECT_EQ(2, cur);

  // The low-light setter writes 1 to its register and remembers it.
  cc.SetLowLightCompensation(1);
  EXPECT_EQ(1, stored.cameraControl[kLowLightCompensation]);
  EXPECT_EQ(1, Peek(1, 0xD047));
  // Once the remembered value is cleared, the get falls back to reading the register.
  stored.cameraControl[kLowLightCompensation] = VALUE_NOT_STORED;
  EXPECT_EQ(0, cc.GetLowLightCompensation(&mn, &mx, &st, &df, &cur, &fl));
  EXPECT_EQ(1, cur) << "read back from the register";
}

}  // namespace
}  // namespace tandro::test

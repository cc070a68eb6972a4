// The physical camera's properties through their entries, on the simulated camera: which property
// each entry reaches, what a read reports when the camera refuses parts of it, and what the flags
// setter sends.
#include "register_camera.h"

#include "device_controls.h"
#include "sim_controls.h"

namespace tandro::test {
namespace {

using Strings = std::vector<std::string>;
using qel::sim::SimControlIface;

// The entry set is bound to the simulated camera that the base fixture opens, so reads and sets
// reach its procamp and camera-control interfaces.
class DeviceControlsTest : public RegisterCamera {
 protected:
  void SetUp() override {
    RegisterCamera::SetUp();
    controls.Bind(camera.Get());
  }
  qel::sim::SimControlConfig* Config(SimControlIface iface, long property) {
    return qel::sim::ControlConfig(State(), iface, property);
  }
  DeviceControls controls;
  // The outputs are preset to 7, so a test can tell outputs a call left alone (still 7) from ones
  // it zeroed.
  int32_t mn = 7, mx = 7, st = 7, df = 7, cur = 7, fl = 7;
};

struct EntryCase {
  int entry;
  const char* range;  // the call the entry's read makes first
  int32_t min, max, def, flags;
};
class EntryMapping : public DeviceControlsTest, public ::testing::WithParamInterface<EntryCase> {};

// CallMark takes the current position in the simulator's call log, and Calls(mark) lists what came
// after it. The first of those must be the range query for the entry's own property; for example,
// the white balance entry asks for procamp 7, not for its place among the entries.
TEST_P(EntryMapping, ReadsItsOwnPropertyRangeAndCurrentValue) {
  const EntryCase c = GetParam();
  const uint32_t mark = CallMark();
  ASSERT_EQ(0, ReadDeviceControl(controls[c.entry], c.entry, &mn, &mx, &st, &df, &cur, &fl));
  ASSERT_FALSE(Calls(mark).empty());
  EXPECT_EQ(c.range, Calls(mark)[0]);
  EXPECT_EQ(c.min, mn);
  EXPECT_EQ(c.max, mx);
  EXPECT_EQ(c.def, df);
  EXPECT_EQ(c.def, cur);  // a fresh camera holds its defaults
  EXPECT_EQ(c.flags, fl);
  // The read also leaves the current value in the entry.
  EXPECT_EQ(c.def, controls[c.entry].value);
  // 0 means supported; the refused entries below get 1.
  EXPECT_EQ(0, IsDeviceControlSupported(controls[c.entry], c.entry));
}

// The rows are not in property order: Color Enable's procamp 6 comes after Gain's 9, and Focus's
// camera 6 comes before Exposure's 4. Each row therefore pins one entry-to-property mapping.
INSTANTIATE_TEST_SUITE_P(
    Entries, EntryMapping,
    ::testing::Values(EntryCase{kBrightnessEntry, "range procamp 0", -64, 64, 0, 2},
                      EntryCase{kContrastEntry, "range procamp 1", 0, 100, 50, 2},
                      EntryCase{kHueEntry, "range procamp 2", -180, 180, 0, 2},
                      EntryCase{kSaturationEntry, "range procamp 3", 0, 100, 64, 2},
                      EntryCase{kSharpnessEntry, "range procamp 4", 0, 7, 3, 2},
                      EntryCase{kGammaEntry, "range procamp 5", 72, 500, 100, 2},
                      EntryCase{kWhiteBalanceEntry, "range procamp 7", 2800, 6500, 4600, 1},
                      EntryCase{kBacklightCompensationEntry, "range procamp 8", 0, 2, 1, 2},
                      EntryCase{kGainEntry, "range procamp 9", 0, 100, 0, 2},
                      EntryCase{kColorEnableEntry, "range procamp 6", 0, 1, 1, 2},
                      EntryCase{kZoomEntry, "range camera 3", 100, 400, 100, 2},
                      EntryCase{kFocusEntry, "range camera 6", 0, 255, 0, 1},
                      EntryCase{kExposureEntry, "range camera 4", -13, -1, -6, 1},
                      EntryCase{kPanEntry, "range camera 0", -180, 180, 0, 2},
                      EntryCase{kTiltEntry, "range camera 1", -180, 180, 0, 2},
                      EntryCase{kRollEntry, "range camera 2", 0, 3, 0, 2}));

TEST_F(DeviceControlsTest, RefusedRangeGivesSixZerosAndUnsupported) {
  // Iris is absent from this camera; Gain is made absent, Contrast's GetRange fails once.
  Config(SimControlIface::ProcAmp, VideoProcAmp_Gain)->supported = 0;
  // failGetRange of 1 refuses only the next GetRange. Contrast's support check afterwards
  // therefore succeeds, while Iris and Gain stay unsupported.
  Config(SimControlIface::ProcAmp, VideoProcAmp_Contrast)->failGetRange = 1;
  for (int entry : {kIrisEntry, kGainEntry, kContrastEntry}) {
    // The outputs are reset to 7 on each pass, so the zero check proves that this entry's read
    // cleared all six, not an earlier entry's read.
    mn = mx = st = df = cur = fl = 7;
    EXPECT_EQ(1, ReadDeviceControl(controls[entry], entry, &mn, &mx, &st, &df, &cur, &fl)) << entry;
    // The OR of all six is zero only when every one was cleared.
    EXPECT_EQ(0, mn | mx | st | df | cur | fl) << entry;
  }
  EXPECT_EQ(1, IsDeviceControlSupported(controls[kIrisEntry], kIrisEntry));
  EXPECT_EQ(1, IsDeviceControlSupported(controls[kGainEntry], kGainEntry));
  EXPECT_EQ(0, IsDeviceControlSupported(controls[kContrastEntry], kContrastEntry));
}

// The camera holds 5200 with flags 1, but the one refused Get makes the read fall back to the
// range default 4600 with flags 2.
TEST_F(DeviceControlsTest, FailingGetAfterGoodRangeReportsTheDefaultAsManual) {
  State()->procAmp[VideoProcAmp_WhiteBalance] = {5200, 1};
  Config(SimControlIface::ProcAmp, VideoProcAmp_WhiteBalance)->failGet = 1;
  ASSERT_EQ(0, ReadDeviceControl(controls[kWhiteBalanceEntry], kWhiteBalanceEntry, &mn, &mx, &st,
                                 &df, &cur, &fl));
  EXPECT_EQ(4600, cur);
  EXPECT_EQ(2, fl);
  // Readable again, the camera's own value and flags are reported.
  ASSERT_EQ(0, ReadDeviceControl(controls[kWhiteBalanceEntry], kWhiteBalanceEntry, &mn, &mx, &st,
                                 &df, &cur, &fl));
  EXPECT_EQ(5200, cur);
  EXPECT_EQ(1, fl);
}

// With no filter bound, every call returns 1 before reaching the simulator. The call-log position
// stays unchanged and the outputs keep their 7s.
TEST_F(DeviceControlsTest, WithoutAFilterNothingIsTouched) {
  controls.Bind(nullptr);
  const uint32_t mark = CallMark();
  EXPECT_EQ(1, ReadDeviceControl(controls[kGainEntry], kGainEntry, &mn, &mx, &st, &df, &cur, &fl));
  for (int32_t v : {mn, mx, st, df, cur, fl}) EXPECT_EQ(7, v) << "outputs stay as they were";
  EXPECT_EQ(1, IsDeviceControlSupported(controls[kGainEntry], kGainEntry));
  EXPECT_EQ(1, SetDeviceControl(controls[kGainEntry], kGainEntry, 10));
  EXPECT_EQ(1, SetDeviceControlFlags(controls[kExposureEntry], kExposureEntry, 1));
  EXPECT_EQ(1, controls[kExposureEntry].flags) << "the flags are kept for the next Set";
  EXPECT_EQ(mark, CallMark());
}

// Each Set carries the flags the entry holds: Gain's 2 from the start, and Exposure's 2 once
// SetDeviceControlFlags has stored them.
TEST_F(DeviceControlsTest, SetSendsTheEntryFlags) {
  const uint32_t mark = CallMark();
  EXPECT_EQ(S_OK, SetDeviceControl(controls[kGainEntry], kGainEntry, 30));
  // Changing the flags sends them at once, with Exposure's current value -6.
  EXPECT_EQ(0, SetDeviceControlFlags(controls[kExposureEntry], kExposureEntry, 2));
  EXPECT_EQ(S_OK, SetDeviceControl(controls[kExposureEntry], kExposureEntry, -4));
  EXPECT_EQ(E_INVALIDARG, SetDeviceControl(controls[kGainEntry], kGainEntry, 500));  // out of range
  EXPECT_EQ(Strings({"set procamp 9 value=30 flags=2", "set camera 4 value=-6 flags=2",
                     "set camera 4 value=-4 flags=2", "set procamp 9 value=500 flags=2"}),
            Calls(mark, true));
  // The entry records the requested 500 even though the camera refused it.
  EXPECT_EQ(500, controls[kGainEntry].value);
}

TEST_F(DeviceControlsTest, FlagsGoOutWithThePropertysCurrentValueNeverAStaleZero) {
  // The camera's own value when it can be read.
  State()->procAmp[VideoProcAmp_WhiteBalance] = {5200, 1};
  uint32_t mark = CallMark();
  EXPECT_EQ(0, SetDeviceControlFlags(controls[kWhiteBalanceEntry], kWhiteBalanceEntry, 2));
  EXPECT_EQ(Strings({"set procamp 7 value=5200 flags=2"}), Calls(mark, true));

  // Else the value last set through the entry.
  EXPECT_EQ(S_OK, SetDeviceControl(controls[kWhiteBalanceEntry], kWhiteBalanceEntry, 3000));
  // The Set left 3000 both in the camera and in the entry. The refused Get makes the entry the
  // only source for the value that goes with the flags.
  Config(SimControlIface::ProcAmp, VideoProcAmp_WhiteBalance)->failGet = 1;
  mark = CallMark();
  EXPECT_EQ(0, SetDeviceControlFlags(controls[kWhiteBalanceEntry], kWhiteBalanceEntry, 1));
  EXPECT_EQ(Strings({"set procamp 7 value=3000 flags=1"}), Calls(mark, true));

  // Else, with nothing known, the range's default.
  Config(SimControlIface::CameraControl, CameraControl_Exposure)->failGet = 1;
  // Exposure was never set through its entry in this test, so with its Get refused only the range
  // default -6 remains.
  mark = CallMark();
  EXPECT_EQ(0, SetDeviceControlFlags(controls[kExposureEntry], kExposureEntry, 2));
  EXPECT_EQ(Strings({"set camera 4 value=-6 flags=2"}), Calls(mark, true));

  // And nothing at all when the camera tells neither.
  Config(SimControlIface::ProcAmp, VideoProcAmp_Gamma)->failGet = 1;
  // With both the Get and the GetRange refused, there is no value to pair with the flags.
  Config(SimControlIface::ProcAmp, VideoProcAmp_Gamma)->failGetRange = 1;
  mark = CallMark();
  // The call still returns 0 even though it sent nothing.
  EXPECT_EQ(0, SetDeviceControlFlags(controls[kGammaEntry], kGammaEntry, 2));
  EXPECT_TRUE(Calls(mark, true).empty());
}

}  // namespace
}  // namespace tandro::test

// The camera-control dialog driven through its live controls with a recording table.
#include <windows.h>

#include <commctrl.h>

#include "pages_fixture.h"

namespace {

// One dialog row: the property name the recorder knows it by, plus the ids of its slider, value
// text, auto box and label.
struct RowIds {
  const char* property;
  int slider, value, autoBox, label;
};
// Listed in the order the dialog reads its getters at initialisation, which the first test checks
// against the call list; ConfigureCamera also gives each row its values from its position here.
const RowIds kRows[] = {
    {"Zoom", IDC_ZOOM_SLIDER, IDC_ZOOM_VALUE, IDC_ZOOM_AUTO, IDC_ZOOM_LABEL},
    {"CameraFocus", IDC_FOCUS_SLIDER, IDC_FOCUS_VALUE, IDC_FOCUS_AUTO, IDC_FOCUS_LABEL},
    {"Exposure", IDC_EXPOSURE_SLIDER, IDC_EXPOSURE_VALUE, IDC_EXPOSURE_AUTO, IDC_EXPOSURE_LABEL},
    {"Iris", IDC_IRIS_SLIDER, IDC_IRIS_VALUE, IDC_IRIS_AUTO, IDC_IRIS_LABEL},
    {"Pan", IDC_PAN_SLIDER, IDC_PAN_VALUE, IDC_PAN_AUTO, IDC_PAN_LABEL},
    {"Tilt", IDC_TILT_SLIDER, IDC_TILT_VALUE, IDC_TILT_AUTO, IDC_TILT_LABEL},
    {"Roll", IDC_ROLL_SLIDER, IDC_ROLL_VALUE, IDC_ROLL_AUTO, IDC_ROLL_LABEL},
};

class CameraControlTest : public PagesTest {
 protected:
  // Gives row i a range of its own so a wrong slot shows up as a wrong number. As the tests below
  // bear out, the fourth Range argument is the value Default sends and the fifth is the value the
  // row shows at start.
  void ConfigureCamera(int32_t focusFlags, int32_t exposureFlags, int32_t lowLight = 1) {
    int i = 0;
    for (const RowIds& row : kRows) {
      // Zoom (i 0) gets default 0 and current 10; Roll (i 6) gets default 6 and current 16.
      Recorder().SetRange(row.property, Range(-5 * i, 50 + i, 1, i, 10 + i, qelp::kFlagsManual));
      ++i;
    }
    // Focus and exposure are overwritten after the loop so their flags come from the test.
    Recorder().SetRange("CameraFocus", Range(0, 255, 5, 40, 100, focusFlags));
    Recorder().SetRange("Exposure", Range(-11, -2, 1, -6, -4, exposureFlags));
    // Low light has no kRows entry and no slider: its default is 0 and its current value is
    // lowLight.
    Recorder().SetRange("LowLightCompensation", Range(0, 1, 1, 0, lowLight));
  }
  // Calls() is called once here and its result dropped, clearing the initialisation reads so that
  // later expectations see only the calls that input causes.
  HWND Create(const qelp::CameraControlCallbacks& table) {
    // Callers pass a temporary table that is gone once the statement ends; this only works because
    // the dialog copies the table at create (see TableIsCopiedAtCreate).
    Lib().CreateCameraControl(parent.Hwnd(), &table);
    Calls();
    return parent.Dialog();
  }
};

TEST_F(CameraControlTest, InitialisationReadsRowsInOrderAndShowsAutoState) {
  ConfigureCamera(qelp::kFlagsAuto, qelp::kFlagsManual);
  const qelp::CameraControlCallbacks table = RecordingCameraControl();
  Lib().CreateCameraControl(parent.Hwnd(), &table);
  HWND dialog = parent.Dialog();
  ASSERT_NE(dialog, nullptr);
  // Low light is read last, after the seven slider rows.
  EXPECT_EQ(Calls(), (CallList{"GetZoom()", "GetCameraFocus()", "GetExposure()", "GetIris()",
                               "GetPan()", "GetTilt()", "GetRoll()", "GetLowLightCompensation()"}));
  for (const RowIds& row : kRows) {
    SCOPED_TRACE(row.property);
    EXPECT_EQ(SliderPos(dialog, row.slider), Recorder().RangeOf(row.property).current);
    // Only the focus and exposure rows have an enabled auto box, whether their flags say auto
    // (focus here) or manual (exposure).
    EXPECT_EQ(ItemEnabled(dialog, row.autoBox),
              row.autoBox == IDC_FOCUS_AUTO || row.autoBox == IDC_EXPOSURE_AUTO);
  }
  EXPECT_TRUE(ItemChecked(dialog, IDC_FOCUS_AUTO));
  // An auto row's slider is disabled; a manual row's slider stays enabled and shows its current
  // value, -4.
  EXPECT_FALSE(ItemEnabled(dialog, IDC_FOCUS_SLIDER));
  EXPECT_FALSE(ItemChecked(dialog, IDC_EXPOSURE_AUTO));
  EXPECT_TRUE(ItemEnabled(dialog, IDC_EXPOSURE_SLIDER));
  EXPECT_EQ(ItemText(dialog, IDC_EXPOSURE_VALUE), L"-4");
  EXPECT_TRUE(ItemChecked(dialog, IDC_LOWLIGHT));
}

TEST_F(CameraControlTest, SlidersSendTheirOwnSetSlot) {
  ConfigureCamera(qelp::kFlagsManual, qelp::kFlagsManual);
  HWND dialog = Create(RecordingCameraControl());
  // Two thumb-track positions give two SetRoll calls; the closing TB_THUMBPOSITION and TB_ENDTRACK
  // add none.
  DragSlider(dialog, IDC_ROLL_SLIDER, {1, 2});
  DragSlider(dialog, IDC_EXPOSURE_SLIDER, {-9});
  // The left arrow moves Zoom from its current 10 down one step, giving SetZoom(9).
  PressKey(dialog, IDC_ZOOM_SLIDER, VK_LEFT);
  EXPECT_EQ(Calls(), (CallList{"SetRoll(1)", "SetRoll(2)", "SetExposure(-9)", "SetZoom(9)"}));
}

TEST_F(CameraControlTest, AutoBoxesSendFlagsAndTheManualValue) {
  ConfigureCamera(qelp::kFlagsManual, qelp::kFlagsAuto);
  HWND dialog = Create(RecordingCameraControl());
  // Checking focus's box sends flags 1 and disables its slider. Unchecking exposure's box sends
  // flags 2, then the slider's current -4, and enables the slider.
  Click(dialog, IDC_FOCUS_AUTO);
  EXPECT_FALSE(ItemEnabled(dialog, IDC_FOCUS_SLIDER));
  Click(dialog, IDC_EXPOSURE_AUTO);
  EXPECT_TRUE(ItemEnabled(dialog, IDC_EXPOSURE_SLIDER));
  EXPECT_EQ(Calls(),
            (CallList{"SetCameraFocusFlags(1)", "SetExposureFlags(2)", "SetExposure(-4)"}));
}

TEST_F(CameraControlTest, AutoBoxesWithoutFlagsSlotsAreInert) {
  ConfigureCamera(qelp::kFlagsManual, qelp::kFlagsAuto);
  // The two named flag slots are left out of the recording table.
  HWND dialog = Create(RecordingCameraControl({"SetCameraFocusFlags", "SetExposureFlags"}));
  Click(dialog, IDC_FOCUS_AUTO);
  Click(dialog, IDC_EXPOSURE_AUTO);
  EXPECT_TRUE(ItemChecked(dialog, IDC_FOCUS_AUTO)) << "the box itself can be clicked";
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(ItemEnabled(dialog, IDC_FOCUS_SLIDER)) << "sliders stay as they were";
  EXPECT_FALSE(ItemEnabled(dialog, IDC_EXPOSURE_SLIDER));
}

TEST_F(CameraControlTest, LowLightClicksSendTheBoxState) {
  // Low light starts at 0, so the first click sends 1 and the second sends 0.
  ConfigureCamera(qelp::kFlagsManual, qelp::kFlagsManual, 0);
  HWND dialog = Create(RecordingCameraControl());
  EXPECT_FALSE(ItemChecked(dialog, IDC_LOWLIGHT));
  Click(dialog, IDC_LOWLIGHT);
  Click(dialog, IDC_LOWLIGHT);
  EXPECT_EQ(Calls(), (CallList{"SetLowLightCompensation(1)", "SetLowLightCompensation(0)"}));
}

TEST_F(CameraControlTest, DefaultRunsItsStepsInOrder) {
  ConfigureCamera(qelp::kFlagsManual, qelp::kFlagsManual, 1);
  Recorder().SetDefaultFlags("CameraFocus", qelp::kFlagsAuto);
  Recorder().SetDefaultFlags("Exposure", qelp::kFlagsAuto);
  HWND dialog = Create(RecordingCameraControl());
  // Default reads both default flags first. It then sets focus and exposure to their default
  // values, sending flags only because the defaults are auto. The other rows follow in kRows order
  // (Zoom 0, Iris 3, ... Roll 6), then low light's default 0, and finally NotifyDefault(1).
  Click(dialog, IDC_CAMERA_DEFAULT);
  EXPECT_EQ(Calls(),
            (CallList{"GetCameraFocusDefaultFlags()", "GetExposureDefaultFlags()",
                      "SetCameraFocus(40)", "SetCameraFocusFlags(1)", "SetExposure(-6)",
                      "SetExposureFlags(1)", "SetZoom(0)", "SetIris(3)", "SetPan(4)", "SetTilt(5)",
                      "SetRoll(6)", "SetLowLightCompensation(0)", "NotifyDefault(1)"}));
  EXPECT_TRUE(ItemChecked(dialog, IDC_EXPOSURE_AUTO));
  // Exposure is now auto: its slider is disabled, but it still moves to the default -6 and its
  // text shows -6.
  EXPECT_FALSE(ItemEnabled(dialog, IDC_EXPOSURE_SLIDER));
  EXPECT_EQ(SliderPos(dialog, IDC_EXPOSURE_SLIDER), -6);
  EXPECT_EQ(ItemText(dialog, IDC_EXPOSURE_VALUE), L"-6");
  EXPECT_FALSE(ItemChecked(dialog, IDC_LOWLIGHT));
}

TEST_F(CameraControlTest, DefaultWithManualDefaultsResetsRowsWithoutFlags) {
  ConfigureCamera(qelp::kFlagsManual, qelp::kFlagsManual, 0);
  Recorder().SetDefaultFlags("CameraFocus", qelp::kFlagsManual);
  Recorder().SetDefaultFlags("Exposure", qelp::kFlagsManual);
  HWND dialog = Create(RecordingCameraControl());
  Click(dialog, IDC_CAMERA_DEFAULT);
  // With manual default flags, no flags call is made, and the rows are reset in the same order.
  EXPECT_EQ(Calls(), (CallList{"GetCameraFocusDefaultFlags()", "GetExposureDefaultFlags()",
                               "SetCameraFocus(40)", "SetExposure(-6)", "SetZoom(0)", "SetIris(3)",
                               "SetPan(4)", "SetTilt(5)", "SetRoll(6)",
                               "SetLowLightCompensation(0)", "NotifyDefault(1)"}));
}

TEST_F(CameraControlTest, DefaultAlwaysSendsLowLightThenNotifies) {
  // Every row's default equals its current value and the default-flags getters are left out, so no
  // row is set. Low light is still sent, even though its default of 1 equals its current value.
  for (const RowIds& row : kRows) Recorder().SetRange(row.property, Range(0, 9, 1, 4, 4));
  Recorder().SetRange("LowLightCompensation", Range(0, 1, 1, 1, 1));
  HWND dialog =
      Create(RecordingCameraControl({"GetCameraFocusDefaultFlags", "GetExposureDefaultFlags"}));
  Click(dialog, IDC_CAMERA_DEFAULT);
  EXPECT_EQ(Calls(), (CallList{"SetLowLightCompensation(1)", "NotifyDefault(1)"}));
}

// A getter that could not read the camera reports values outside the range: the box shows off,
// and Default leaves the box and the stored choice alone (once it checked the box and sent "on").
TEST_F(CameraControlTest, DefaultSendsNoLowLightTheCameraGaveNoDefaultFor) {
  struct Case {
    int32_t current;  // the stored choice, or none
    bool checked;
  } cases[] = {{-1, false}, {0, false}, {1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    for (const RowIds& row : kRows) Recorder().SetRange(row.property, Range(0, 9, 1, 4, 4));
    // A default of -1 lies outside 0..1; the current value varies by case.
    Recorder().SetRange("LowLightCompensation", Range(0, 1, 1, -1, c.current));
    HWND dialog =
        Create(RecordingCameraControl({"GetCameraFocusDefaultFlags", "GetExposureDefaultFlags"}));
    EXPECT_EQ(ItemChecked(dialog, IDC_LOWLIGHT), c.checked);
    Click(dialog, IDC_CAMERA_DEFAULT);
    EXPECT_EQ(Calls(), (CallList{"NotifyDefault(1)"}));
    EXPECT_EQ(ItemChecked(dialog, IDC_LOWLIGHT), c.checked);
    // Destroyed each round, because a second create would keep the old dialog and skip reading the
    // new ranges.
    Lib().DestroyCameraControl();
    PumpMessages();
  }
}

TEST_F(CameraControlTest, AllNullTableDisablesEveryRowAndSendsNothing) {
  // Value-initialised, so every slot is null.
  const qelp::CameraControlCallbacks table{};
  Lib().CreateCameraControl(parent.Hwnd(), &table);
  HWND dialog = parent.Dialog();
  ASSERT_NE(dialog, nullptr);
  for (const RowIds& row : kRows) {
    for (int id : {row.slider, row.value, row.autoBox, row.label}) {
      EXPECT_FALSE(ItemEnabled(dialog, id)) << row.property << " " << id;
    }
  }
  EXPECT_FALSE(ItemEnabled(dialog, IDC_LOWLIGHT));

  // Default and every input as the dialog receives it, even from controls the user cannot reach:
  // nothing wakes up, no number appears, no box gets checked.
  Click(dialog, IDC_CAMERA_DEFAULT);
  // Sent as BN_CLICKED straight to the dialog, so the disabled buttons themselves play no part.
  for (int box : {IDC_FOCUS_AUTO, IDC_EXPOSURE_AUTO, IDC_LOWLIGHT})
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(box, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, box)));
  DragSlider(dialog, IDC_PAN_SLIDER, {3});
  Click(dialog, IDC_CAMERA_DEFAULT);
  // The dialog must survive input that reaches null slots.
  ASSERT_TRUE(IsWindow(dialog));
  ExpectRowsShowNothing(dialog, kRows);
  EXPECT_FALSE(ItemEnabled(dialog, IDC_LOWLIGHT));
  EXPECT_FALSE(ItemChecked(dialog, IDC_LOWLIGHT));
}

}  // namespace

// The image-properties dialog driven through its live controls with a recording table.
#include <windows.h>

#include <commctrl.h>

#include "pages_fixture.h"

namespace {

// A row's property name, as it appears in the recorder's call strings, with the ids of its four
// controls. This is the shape ExpectRowsShowNothing expects.
struct RowIds {
  const char* property;
  int slider, value, autoBox, label;
};
// The nine slider rows, in the order the dialog reads them at start and sets them on Default.
// Color Enable and the power line are handled separately because they are a check box and a combo.
const RowIds kRows[] = {
    {"Brightness", IDC_BRIGHTNESS_SLIDER, IDC_BRIGHTNESS_VALUE, IDC_BRIGHTNESS_AUTO,
     IDC_BRIGHTNESS_LABEL},
    {"Contrast", IDC_CONTRAST_SLIDER, IDC_CONTRAST_VALUE, IDC_CONTRAST_AUTO, IDC_CONTRAST_LABEL},
    {"Hue", IDC_HUE_SLIDER, IDC_HUE_VALUE, IDC_HUE_AUTO, IDC_HUE_LABEL},
    {"Saturation", IDC_SATURATION_SLIDER, IDC_SATURATION_VALUE, IDC_SATURATION_AUTO,
     IDC_SATURATION_LABEL},
    {"Sharpness", IDC_SHARPNESS_SLIDER, IDC_SHARPNESS_VALUE, IDC_SHARPNESS_AUTO,
     IDC_SHARPNESS_LABEL},
    {"Gamma", IDC_GAMMA_SLIDER, IDC_GAMMA_VALUE, IDC_GAMMA_AUTO, IDC_GAMMA_LABEL},
    {"WhiteBalance", IDC_WHITEBALANCE_SLIDER, IDC_WHITEBALANCE_VALUE, IDC_WHITEBALANCE_AUTO,
     IDC_WHITEBALANCE_LABEL},
    {"BacklightCompensation", IDC_BACKLIGHT_SLIDER, IDC_BACKLIGHT_VALUE, IDC_BACKLIGHT_AUTO,
     IDC_BACKLIGHT_LABEL},
    {"Gain", IDC_GAIN_SLIDER, IDC_GAIN_VALUE, IDC_GAIN_AUTO, IDC_GAIN_LABEL},
};

class ProcAmpTest : public PagesTest {
 protected:
  // Every row readable, away from its default; white balance manual; 60 Hz.
  void ConfigureCamera(int32_t whiteBalanceFlags = qelp::kFlagsManual) {
    // Row i gets minimum -10i, maximum 100 + i, step 1 + i % 3, default 10 + i and current 20 + i,
    // so every row starts away from its default. For example, Brightness (i = 0) is 0..100 with
    // current 20, and Gain (i = 8) is -80..108, step 3, default 18, current 28. White balance is
    // then overwritten with its own range.
    int i = 0;
    for (const RowIds& row : kRows) {
      Recorder().SetRange(row.property,
                          Range(-10 * i, 100 + i, 1 + i % 3, 10 + i, 20 + i, qelp::kFlagsManual));
      ++i;
    }
    Recorder().SetRange("WhiteBalance", Range(2800, 6500, 10, 4600, 5000, whiteBalanceFlags));
    Recorder().SetRange("ColorEnable", Range(0, 1, 1, 1, 1));
    Recorder().SetRange("PowerLineFrequency", Range(1, 2, 1, 1, 2));
  }
  // The calls made while the dialog initialises are taken and discarded, so each test sees only
  // the calls its own input causes.
  HWND Create(const qelp::ProcAmpCallbacks& table) {
    Lib().CreateProcAmp(parent.Hwnd(), &table);
    Calls();
    return parent.Dialog();
  }
};

// The recording table has every slot, so gamma is read too. The exact sequence shows each property
// is read once, in kRows order, followed by Color Enable and the power line.
TEST_F(ProcAmpTest, InitialisationReadsEachPropertyOnceAndShowsIt) {
  ConfigureCamera();
  const qelp::ProcAmpCallbacks table = RecordingProcAmp();
  Lib().CreateProcAmp(parent.Hwnd(), &table);
  HWND dialog = parent.Dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Calls(), (CallList{"GetBrightness()", "GetContrast()", "GetHue()", "GetSaturation()",
                               "GetSharpness()", "GetGamma()", "GetWhiteBalance()",
                               "GetBacklightCompensation()", "GetGain()", "GetColorEnable()",
                               "GetPowerLineFrequency()"}));
  for (const RowIds& row : kRows) {
    SCOPED_TRACE(row.property);
    const qelp::PropertyRange r = Recorder().RangeOf(row.property);
    HWND slider = GetDlgItem(dialog, row.slider);
    EXPECT_EQ(SendMessageW(slider, TBM_GETRANGEMIN, 0, 0), r.minimum);
    EXPECT_EQ(SendMessageW(slider, TBM_GETRANGEMAX, 0, 0), r.maximum);
    // The slider's page size is the property's step.
    EXPECT_EQ(SendMessageW(slider, TBM_GETPAGESIZE, 0, 0), r.step);
    EXPECT_EQ(SliderPos(dialog, row.slider), r.current);
    EXPECT_EQ(ItemText(dialog, row.value), std::to_wstring(r.current));
    EXPECT_TRUE(ItemEnabled(dialog, row.slider));
    EXPECT_TRUE(ItemEnabled(dialog, row.label));
    EXPECT_EQ(ItemEnabled(dialog, row.autoBox), row.autoBox == IDC_WHITEBALANCE_AUTO)
        << "only White Balance has an automatic mode here";
  }
  EXPECT_TRUE(ItemChecked(dialog, IDC_COLORENABLE)) << "Color Enable shows the current value";
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_EQ(GetParent(dialog), parent.Hwnd());
}

// The repeated 4 yields a single call, because only a change of position is sent. The right arrow
// then moves Gain from its current 28 by one, so the expected call is SetGain(29).
TEST_F(ProcAmpTest, DraggingSendsEachNewPositionOnce) {
  ConfigureCamera();
  HWND dialog = Create(RecordingProcAmp());
  DragSlider(dialog, IDC_BRIGHTNESS_SLIDER, {3, 4, 4, 7});
  EXPECT_EQ(Calls(), (CallList{"SetBrightness(3)", "SetBrightness(4)", "SetBrightness(7)"}));
  EXPECT_EQ(ItemText(dialog, IDC_BRIGHTNESS_VALUE), L"7");
  PressKey(dialog, IDC_GAIN_SLIDER, VK_RIGHT);
  EXPECT_EQ(Calls(),
            (CallList{"SetGain(" + std::to_string(Recorder().RangeOf("Gain").current + 1) + ")"}))
      << "a key on the trackbar notifies the dialog like a drag";
}

// The position is set first and increased each time, so each scroll code, including end-track,
// must produce exactly one SetHue with a value that differs from the last one. Hue's range is
// -20..102, which holds 30..38.
TEST_F(ProcAmpTest, EveryScrollCodeIsFollowed) {
  ConfigureCamera();
  HWND dialog = Create(RecordingProcAmp());
  int position = 30;
  for (int code : {TB_LINEUP, TB_LINEDOWN, TB_PAGEUP, TB_PAGEDOWN, TB_THUMBPOSITION, TB_THUMBTRACK,
                   TB_TOP, TB_BOTTOM, TB_ENDTRACK}) {
    SendMessageW(GetDlgItem(dialog, IDC_HUE_SLIDER), TBM_SETPOS, TRUE, position);
    Scroll(dialog, IDC_HUE_SLIDER, code);
    EXPECT_EQ(Calls(), CallList{"SetHue(" + std::to_string(position) + ")"}) << "code " << code;
    ++position;
  }
}

// With no SetContrast slot, dragging sends nothing and the shown number stays as it was. Default
// sends no SetContrast either.
TEST_F(ProcAmpTest, RowWithoutSetSlotFollowsItsSliderButSendsNothing) {
  ConfigureCamera();
  HWND dialog = Create(RecordingProcAmp({"SetContrast"}));
  const std::wstring shown = ItemText(dialog, IDC_CONTRAST_VALUE);
  DragSlider(dialog, IDC_CONTRAST_SLIDER, {5, 6});
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(ItemText(dialog, IDC_CONTRAST_VALUE), shown);
  // Default compares with the followed value: 6 differs from the default, but nothing is sent.
  Click(dialog, IDC_PROCAMP_DEFAULT);
  for (const std::string& call : Calls()) EXPECT_EQ(call.find("SetContrast"), std::string::npos);
}

// Besides the mouse and keyboard, the BN_CLICKED command is sent straight to the dialog, because a
// disabled control may never deliver the click. Even that reaches no callback.
TEST_F(ProcAmpTest, RowWithoutGetSlotIsDisabledAndIgnoresInput) {
  ConfigureCamera();
  HWND dialog = Create(RecordingProcAmp({"GetBrightness", "GetWhiteBalance"}));
  for (int id : {IDC_BRIGHTNESS_SLIDER, IDC_BRIGHTNESS_VALUE, IDC_BRIGHTNESS_AUTO,
                 IDC_BRIGHTNESS_LABEL, IDC_WHITEBALANCE_SLIDER, IDC_WHITEBALANCE_VALUE,
                 IDC_WHITEBALANCE_AUTO, IDC_WHITEBALANCE_LABEL}) {
    EXPECT_FALSE(ItemEnabled(dialog, id)) << id;
  }
  DragSlider(dialog, IDC_BRIGHTNESS_SLIDER, {9});
  PressKey(dialog, IDC_WHITEBALANCE_SLIDER, VK_RIGHT);
  Click(dialog, IDC_WHITEBALANCE_AUTO);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_WHITEBALANCE_AUTO, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_WHITEBALANCE_AUTO)));
  EXPECT_TRUE(Calls().empty());
}

// Starting in automatic, the box is checked and the slider is disabled while the label stays
// enabled. Unchecking sends flags 2 and then re-sends the current value 5000. Checking again sends
// only flags 1.
TEST_F(ProcAmpTest, WhiteBalanceAutoBoxSendsItsFlags) {
  ConfigureCamera(qelp::kFlagsAuto);
  HWND dialog = Create(RecordingProcAmp());
  EXPECT_TRUE(ItemChecked(dialog, IDC_WHITEBALANCE_AUTO));
  EXPECT_FALSE(ItemEnabled(dialog, IDC_WHITEBALANCE_SLIDER));
  EXPECT_TRUE(ItemEnabled(dialog, IDC_WHITEBALANCE_LABEL));

  Click(dialog, IDC_WHITEBALANCE_AUTO);
  EXPECT_EQ(Calls(), (CallList{"SetWhiteBalanceFlags(2)", "SetWhiteBalance(5000)"}));
  EXPECT_TRUE(ItemEnabled(dialog, IDC_WHITEBALANCE_SLIDER));
  Click(dialog, IDC_WHITEBALANCE_AUTO);
  EXPECT_EQ(Calls(), CallList{"SetWhiteBalanceFlags(1)"});
  EXPECT_FALSE(ItemEnabled(dialog, IDC_WHITEBALANCE_SLIDER));
}

// Without a flags slot the click neither sends anything nor enables the slider.
TEST_F(ProcAmpTest, WhiteBalanceAutoBoxWithoutFlagsSlotDoesNothing) {
  ConfigureCamera(qelp::kFlagsAuto);
  HWND dialog = Create(RecordingProcAmp({"SetWhiteBalanceFlags"}));
  Click(dialog, IDC_WHITEBALANCE_AUTO);
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(ItemEnabled(dialog, IDC_WHITEBALANCE_SLIDER));
}

// Default reads white balance's default flags first, then sends its default value and flags 1.
// Every other row follows in kRows order, since each current value 20 + i differs from its default
// 10 + i. The power line comes next, and NotifyDefault closes the sequence. The power line default
// of 1 selects "50 Hz".
TEST_F(ProcAmpTest, DefaultSendsEachChangedRowInOrderThenPowerLineThenNotify) {
  ConfigureCamera();
  Recorder().SetDefaultFlags("WhiteBalance", qelp::kFlagsAuto);
  HWND dialog = Create(RecordingProcAmp());
  Click(dialog, IDC_PROCAMP_DEFAULT);
  CallList expected = {"GetWhiteBalanceDefaultFlags()", "SetWhiteBalance(4600)",
                       "SetWhiteBalanceFlags(1)"};
  for (const RowIds& row : kRows) {
    if (std::string(row.property) == "WhiteBalance") continue;
    expected.push_back("Set" + std::string(row.property) + "(" +
                       std::to_string(Recorder().RangeOf(row.property).defaultValue) + ")");
  }
  expected.push_back("SetPowerLineFrequency(1)");
  expected.push_back("NotifyDefault(1)");
  EXPECT_EQ(Calls(), expected);
  EXPECT_TRUE(ItemChecked(dialog, IDC_WHITEBALANCE_AUTO));
  EXPECT_FALSE(ItemEnabled(dialog, IDC_WHITEBALANCE_SLIDER));
  EXPECT_EQ(SliderPos(dialog, IDC_BRIGHTNESS_SLIDER),
            Recorder().RangeOf("Brightness").defaultValue);
  EXPECT_EQ(ItemText(dialog, IDC_BRIGHTNESS_VALUE),
            std::to_wstring(Recorder().RangeOf("Brightness").defaultValue));
  EXPECT_EQ(ComboItem(dialog, IDC_POWERLINE, ComboSelection(dialog, IDC_POWERLINE)), L"50 Hz");
}

// With manual default flags, no flags call is made. White balance is also not sent again later, so
// the third call is Brightness's default of 10.
TEST_F(ProcAmpTest, DefaultWithManualWhiteBalanceResetsItOnceWithoutFlags) {
  ConfigureCamera();
  Recorder().SetDefaultFlags("WhiteBalance", qelp::kFlagsManual);
  HWND dialog = Create(RecordingProcAmp());
  Click(dialog, IDC_PROCAMP_DEFAULT);
  const CallList calls = Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "GetWhiteBalanceDefaultFlags()");
  EXPECT_EQ(calls[1], "SetWhiteBalance(4600)");
  EXPECT_EQ(calls[2], "SetBrightness(10)") << "the second reset finds the value at its default";
}

// All rows already sit at 50, so no row is sent. The default flags are still read, and the power
// line is sent even though its current value equals its default of 2.
TEST_F(ProcAmpTest, DefaultAtDefaultsSendsOnlyPowerLineAndNotify) {
  for (const RowIds& row : kRows) Recorder().SetRange(row.property, Range(0, 100, 1, 50, 50));
  Recorder().SetRange("PowerLineFrequency", Range(1, 2, 1, 2, 2));
  HWND dialog = Create(RecordingProcAmp());
  Click(dialog, IDC_PROCAMP_DEFAULT);
  EXPECT_EQ(Calls(), (CallList{"GetWhiteBalanceDefaultFlags()", "SetPowerLineFrequency(2)",
                               "NotifyDefault(1)"}));
}

// The box starts checked from current 1, so the first click sends 0 and the second sends 1. The
// dialog is then rebuilt with current 0 and no set slot: the box shows unchecked and a click sends
// nothing.
TEST_F(ProcAmpTest, ColorEnableShowsTheValueAndSendsClicks) {
  ConfigureCamera();
  HWND dialog = Create(RecordingProcAmp());
  Click(dialog, IDC_COLORENABLE);
  Click(dialog, IDC_COLORENABLE);
  EXPECT_EQ(Calls(), (CallList{"SetColorEnable(0)", "SetColorEnable(1)"}));

  Lib().DestroyProcAmp();
  Recorder().SetRange("ColorEnable", Range(0, 1, 1, 1, 0));
  dialog = Create(RecordingProcAmp({"SetColorEnable"}));
  EXPECT_FALSE(ItemChecked(dialog, IDC_COLORENABLE));
  Click(dialog, IDC_COLORENABLE);
  EXPECT_TRUE(Calls().empty());
}

// The items are listed as 50 Hz then 60 Hz. Current 2 selects 60 Hz, and each selection sends its
// item's frequency, 1 or 2.
TEST_F(ProcAmpTest, PowerLineItemsCarryTheirFrequency) {
  ConfigureCamera();
  HWND dialog = Create(RecordingProcAmp());
  ASSERT_EQ(ComboCount(dialog, IDC_POWERLINE), 2);
  EXPECT_EQ(ComboItem(dialog, IDC_POWERLINE, 0), L"50 Hz");
  EXPECT_EQ(ComboItem(dialog, IDC_POWERLINE, 1), L"60 Hz");
  EXPECT_EQ(ComboItem(dialog, IDC_POWERLINE, ComboSelection(dialog, IDC_POWERLINE)), L"60 Hz");
  SelectItem(dialog, IDC_POWERLINE, 0);
  SelectItem(dialog, IDC_POWERLINE, 1);
  EXPECT_EQ(Calls(), (CallList{"SetPowerLineFrequency(1)", "SetPowerLineFrequency(2)"}));
}

// No shipped language sorts "60 Hz" before "50 Hz", so a list in the other order is made here by
// taking the first item out: the item left in first place must still send its own frequency.
TEST_F(ProcAmpTest, PowerLineValueComesFromTheItemNotItsPlace) {
  // After the delete, index 0 holds "60 Hz", so the expected 2 can only come from the item's data,
  // not from its index.
  ConfigureCamera();
  HWND dialog = Create(RecordingProcAmp());
  SendMessageW(GetDlgItem(dialog, IDC_POWERLINE), CB_DELETESTRING, 0, 0);
  ASSERT_EQ(ComboItem(dialog, IDC_POWERLINE, 0), L"60 Hz");
  SelectItem(dialog, IDC_POWERLINE, 0);
  EXPECT_EQ(Calls(), CallList{"SetPowerLineFrequency(2)"});
}

TEST_F(ProcAmpTest, PowerLineValueOutsideOneAndTwoLeavesNoSelection) {
  // The default stays 1 and only the current value leaves 1..2. No other range is configured here,
  // so the recorder's own ranges apply to the other rows.
  for (int32_t current : {0, 3, -1}) {
    SCOPED_TRACE(current);
    Recorder().SetRange("PowerLineFrequency", Range(1, 2, 1, 1, current));
    HWND dialog = Create(RecordingProcAmp());
    EXPECT_EQ(ComboSelection(dialog, IDC_POWERLINE), CB_ERR);
    Lib().DestroyProcAmp();
  }
}

// A camera whose power-line registers cannot be read reports no current value and no default in
// its range: the user's frequency is neither shown wrongly nor replaced by Default.
TEST_F(ProcAmpTest, PowerLineDefaultOutsideItsRangeIsNeverSent) {
  // After the user's choice of index 1, the discarded calls clear the record. For each default
  // outside 1..2, Default must then send no power-line call and must leave the selection alone.
  ConfigureCamera();
  for (int32_t unknown : {0, 0xFFFF, -1}) {
    Recorder().SetRange("PowerLineFrequency", Range(1, 2, 1, unknown, 0));
    HWND dialog = Create(RecordingProcAmp());
    EXPECT_EQ(ComboSelection(dialog, IDC_POWERLINE), CB_ERR) << unknown;
    SelectItem(dialog, IDC_POWERLINE, 1);
    Calls();
    Click(dialog, IDC_PROCAMP_DEFAULT);
    for (const std::string& call : Calls())
      EXPECT_EQ(call.find("SetPowerLine"), std::string::npos) << unknown << ": " << call;
    EXPECT_EQ(ComboSelection(dialog, IDC_POWERLINE), 1) << "the user's choice stays shown";
    Lib().DestroyProcAmp();
  }
}

// Without a getter the combo is disabled and left without items, and Default makes no power-line
// call.
TEST_F(ProcAmpTest, PowerLineWithoutGetSlotIsDisabledAndSendsNothing) {
  ConfigureCamera();
  HWND dialog = Create(RecordingProcAmp({"GetPowerLineFrequency"}));
  EXPECT_FALSE(ItemEnabled(dialog, IDC_POWERLINE));
  EXPECT_FALSE(ItemEnabled(dialog, IDC_POWERLINE_LABEL));
  EXPECT_EQ(ComboCount(dialog, IDC_POWERLINE), 0);
  Click(dialog, IDC_PROCAMP_DEFAULT);
  for (const std::string& call : Calls()) EXPECT_EQ(call.find("PowerLine"), std::string::npos);
}

// A value-initialised table has every slot null. Only the Default button stays enabled, and the
// power-line combo gets no items.
TEST_F(ProcAmpTest, AllNullTableDisablesEveryRowAndSendsNothing) {
  const qelp::ProcAmpCallbacks table{};
  Lib().CreateProcAmp(parent.Hwnd(), &table);
  HWND dialog = parent.Dialog();
  ASSERT_NE(dialog, nullptr);
  for (const RowIds& row : kRows) {
    for (int id : {row.slider, row.value, row.autoBox, row.label}) {
      EXPECT_FALSE(ItemEnabled(dialog, id)) << row.property << " " << id;
    }
  }
  for (int id : {IDC_COLORENABLE, IDC_POWERLINE, IDC_POWERLINE_LABEL}) {
    EXPECT_FALSE(ItemEnabled(dialog, id)) << id;
  }
  EXPECT_TRUE(ItemEnabled(dialog, IDC_PROCAMP_DEFAULT));
  EXPECT_EQ(ComboCount(dialog, IDC_POWERLINE), 0);

  // Default and every input as the dialog receives it, even from controls the user cannot reach:
  // nothing wakes up, no number appears, no box gets checked, the power line stays empty.
  Click(dialog, IDC_PROCAMP_DEFAULT);
  DragSlider(dialog, IDC_GAIN_SLIDER, {4});
  for (int box : {IDC_WHITEBALANCE_AUTO, IDC_COLORENABLE})
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(box, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, box)));
  SelectItem(dialog, IDC_POWERLINE, 0);
  Click(dialog, IDC_PROCAMP_DEFAULT);
  // Default runs twice, before and after the other inputs, and the dialog must survive and still
  // show nothing.
  ASSERT_TRUE(IsWindow(dialog));
  ExpectRowsShowNothing(dialog, kRows);
  EXPECT_FALSE(ItemEnabled(dialog, IDC_POWERLINE));
  EXPECT_EQ(ComboCount(dialog, IDC_POWERLINE), 0);
  EXPECT_EQ(ComboSelection(dialog, IDC_POWERLINE), CB_ERR);
  EXPECT_FALSE(ItemChecked(dialog, IDC_COLORENABLE));
}

}  // namespace

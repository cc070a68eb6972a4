// The capture-format dialog filled and read through the exports, and driven through its controls.
#include <windows.h>

#include <commctrl.h>

#include "pages_fixture.h"

namespace {

class CaptureFormatTest : public PagesTest {
 protected:
  // The capture-format dialog takes no callback table. Its entries arrive through the exports.
  HWND Create() {
    Lib().CreateVideoCapturePin(parent.Hwnd());
    return parent.Dialog();
  }
  // The example list: MJPG, MJPG, YUY2, MJPG; each size with its own intervals.
  HWND CreateWithExample() {
    HWND dialog = Create();
    Lib().AddOutputSize(L"MJPG", 640, 480, 666666, 333333);
    Lib().AddOutputSize(L"MJPG", 320, 240, 400000, 200000);
    Lib().AddOutputSize(L"YUY2", 640, 480, 2000000, 1000000);
    Lib().AddOutputSize(L"MJPG", 160, 120, 0, 500000);
    // Fills the name combo from the entries added so far.
    Lib().AssignCombo();
    return dialog;
  }
  static std::vector<std::wstring> Items(HWND dialog, int id) {
    std::vector<std::wstring> items;
    for (int i = 0; i < ComboCount(dialog, id); ++i) items.push_back(ComboItem(dialog, id, i));
    return items;
  }
  int32_t IntervalIndex() const {
    // Seeded with -7 so that a call that writes nothing does not pass as index 0.
    int32_t index = -7;
    Lib().GetFrameIntervalIdx(&index);
    return index;
  }
};

using Texts = std::vector<std::wstring>;

TEST_F(CaptureFormatTest, InitialisationShowsNoneAndTheInitialRate) {
  HWND dialog = Create();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(ItemText(dialog, IDC_VIDEO_STANDARD), L"None");
  EXPECT_EQ(ItemText(dialog, IDC_FRAME_RATE), L"25.000");
  for (int id : {IDC_FLIP_HORIZONTAL, IDC_I_FRAME_SPIN, IDC_P_FRAME_SPIN, IDC_I_FRAME_INTERVAL,
                 IDC_P_FRAME_INTERVAL, IDC_QUALITY, IDC_QUALITY_SLIDER, IDC_SNAPSHOT}) {
    EXPECT_FALSE(ItemEnabled(dialog, id)) << id;
  }
  EXPECT_TRUE(ItemEnabled(dialog, IDC_FORMAT_NAME));
  EXPECT_EQ(IntervalIndex(), 0);
  // Before any size is chosen, the alternative is the initial intervalB (833333: 12.000).
  EXPECT_EQ(SpinDelta(dialog, IDC_FRAME_RATE_SPIN, 1), 0);
  EXPECT_EQ(ItemText(dialog, IDC_FRAME_RATE), L"12.000");
}

TEST_F(CaptureFormatTest, NamesAreListedOncePerRunAndSizesPerName) {
  HWND dialog = CreateWithExample();
  // Consecutive equal names collapse into one item, so the two leading MJPG entries give one item
  // and the later MJPG gives another.
  EXPECT_EQ(Items(dialog, IDC_FORMAT_NAME), (Texts{L"MJPG", L"YUY2", L"MJPG"}));
  EXPECT_EQ(ComboSelection(dialog, IDC_FORMAT_NAME), CB_ERR) << "nothing selected";
  for (int index : {0, 2}) {
    SelectItem(dialog, IDC_FORMAT_NAME, index);
    // Either MJPG item lists all three MJPG sizes, wherever they stand in the entry list.
    EXPECT_EQ(Items(dialog, IDC_OUTPUT_SIZE), (Texts{L"640 x 480", L"320 x 240", L"160 x 120"}));
    EXPECT_EQ(ComboSelection(dialog, IDC_OUTPUT_SIZE), 0);
    // Choosing a name selects its first size and shows the position-0 interval.
    EXPECT_EQ(ItemText(dialog, IDC_FRAME_RATE), L"30.000") << "333,333 is 30 frames a second";
  }
  SelectItem(dialog, IDC_FORMAT_NAME, 1);
  EXPECT_EQ(Items(dialog, IDC_OUTPUT_SIZE), Texts{L"640 x 480"});
  // YUY2's position-0 interval of 1000000 gives 10.000.
  EXPECT_EQ(ItemText(dialog, IDC_FRAME_RATE), L"10.000");
}

TEST_F(CaptureFormatTest, SpinChoosesBetweenTheTwoIntervalsAndRefusesBeyond) {
  HWND dialog = CreateWithExample();
  SelectItem(dialog, IDC_FORMAT_NAME, 0);
  // The spin has only positions 0 and 1. A step past either end is refused with TRUE, and the
  // index stays where it was.
  EXPECT_EQ(SpinDelta(dialog, IDC_FRAME_RATE_SPIN, -1), TRUE) << "below position 0";
  EXPECT_EQ(SpinDelta(dialog, IDC_FRAME_RATE_SPIN, 1), 0);
  EXPECT_EQ(ItemText(dialog, IDC_FRAME_RATE), L"15.000");
  EXPECT_EQ(IntervalIndex(), 1);
  EXPECT_EQ(SpinDelta(dialog, IDC_FRAME_RATE_SPIN, 1), TRUE) << "above position 1";
  EXPECT_EQ(IntervalIndex(), 1);
  EXPECT_EQ(SpinDelta(dialog, IDC_FRAME_RATE_SPIN, -1), 0);
  EXPECT_EQ(ItemText(dialog, IDC_FRAME_RATE), L"30.000");
  EXPECT_EQ(IntervalIndex(), 0);
}

TEST_F(CaptureFormatTest, UpArrowOfTheSpinControlMeansIntervalB) {
  HWND dialog = CreateWithExample();
  SelectItem(dialog, IDC_FORMAT_NAME, 0);
  HWND spin = GetDlgItem(dialog, IDC_FRAME_RATE_SPIN);
  RECT r;
  GetClientRect(spin, &r);
  // A point a quarter of the way down the control, inside the up arrow of a vertical up-down.
  const LPARAM upper = MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 4);
  SendMessageW(spin, WM_LBUTTONDOWN, MK_LBUTTON, upper);
  SendMessageW(spin, WM_LBUTTONUP, 0, upper);
  EXPECT_EQ(IntervalIndex(), 1);
  EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), 1);
  EXPECT_EQ(ItemText(dialog, IDC_FRAME_RATE), L"15.000");
}

TEST_F(CaptureFormatTest, SizeChangeAndNewIntervalsResetTheChoice) {
  HWND dialog = CreateWithExample();
  SelectItem(dialog, IDC_FORMAT_NAME, 0);
  SpinDelta(dialog, IDC_FRAME_RATE_SPIN, 1);
  // Choosing another size resets the index and the spin to 0. The 320 x 240 entry's 200000 gives
  // 50.000.
  SelectItem(dialog, IDC_OUTPUT_SIZE, 1);
  EXPECT_EQ(IntervalIndex(), 0);
  EXPECT_EQ(ItemText(dialog, IDC_FRAME_RATE), L"50.000");
  EXPECT_EQ(SendMessageW(GetDlgItem(dialog, IDC_FRAME_RATE_SPIN), UDM_GETPOS32, 0, 0), 0);

  SpinDelta(dialog, IDC_FRAME_RATE_SPIN, 1);
  // The argument order matches AddOutputSize's last two, so 333333 is shown at position 0. New
  // intervals also reset the choice.
  Lib().SetCurrentFormatFrameInterval(666666, 333333);
  EXPECT_EQ(IntervalIndex(), 0);
  EXPECT_EQ(ItemText(dialog, IDC_FRAME_RATE), L"30.000");
}

TEST_F(CaptureFormatTest, ZeroIntervalShowsZeroRate) {
  HWND dialog = CreateWithExample();
  SelectItem(dialog, IDC_FORMAT_NAME, 0);
  SelectItem(dialog, IDC_OUTPUT_SIZE, 2);
  // 500000 gives 20.000. Position 1 holds interval 0, which shows 0.000 rather than a rate.
  EXPECT_EQ(ItemText(dialog, IDC_FRAME_RATE), L"20.000");
  SpinDelta(dialog, IDC_FRAME_RATE_SPIN, 1);
  EXPECT_EQ(ItemText(dialog, IDC_FRAME_RATE), L"0.000");
  Lib().SetCurrentFormatFrameInterval(0, 0);
  EXPECT_EQ(ItemText(dialog, IDC_FRAME_RATE), L"0.000");
}

TEST_F(CaptureFormatTest, SetCurSelPicksNameAndSizeOrTheFirstOnes) {
  HWND dialog = CreateWithExample();
  struct Case {
    const wchar_t* name;
    int32_t width, height;
    int nameIndex, sizeIndex;
    const wchar_t* reportedName;
    int32_t reportedWidth, reportedHeight;
  };
  const Case cases[] = {
      {L"YUY2", 640, 480, 1, 0, L"YUY2", 640, 480}, {L"MJPG", 160, 120, 0, 2, L"MJPG", 160, 120},
      {L"MJPG", 800, 600, 0, 0, L"MJPG", 640, 480},  // size not offered: the first size
      {L"H264", 320, 240, 0, 1, L"MJPG", 320, 240},  // unknown name: the first name
      {L"mjpg", 320, 240, 0, 1, L"MJPG", 320, 240},  // names compare case-sensitively
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    // The dialog selects the matching name and size. When no size matches it falls back to the
    // first size, and when no name matches it falls back to the first name.
    Lib().SetCurSel(c.name, c.width, c.height);
    EXPECT_EQ(ComboSelection(dialog, IDC_FORMAT_NAME), c.nameIndex);
    EXPECT_EQ(ComboSelection(dialog, IDC_OUTPUT_SIZE), c.sizeIndex);
    // An 8-character buffer, which is how many characters GetOutputSize writes at most (see
    // LongNamesAreCutToTheBuffer).
    wchar_t name[8] = L"?";
    int32_t width = -1, height = -1;
    Lib().GetOutputSize(name, &width, &height);
    EXPECT_STREQ(name, c.reportedName);
    EXPECT_EQ(width, c.reportedWidth);
    EXPECT_EQ(height, c.reportedHeight);
  }
}

TEST_F(CaptureFormatTest, SetCurSelLeavesTheIntervalChoiceAlone) {
  HWND dialog = CreateWithExample();
  SelectItem(dialog, IDC_FORMAT_NAME, 0);
  SpinDelta(dialog, IDC_FRAME_RATE_SPIN, 1);
  // SetCurSel sends no selection change, so the index stays 1. The rate text also keeps 15.000
  // from the earlier MJPG entry, although YUY2 has other intervals.
  Lib().SetCurSel(L"YUY2", 640, 480);
  EXPECT_EQ(IntervalIndex(), 1);
  EXPECT_EQ(ItemText(dialog, IDC_FRAME_RATE), L"15.000");
}

TEST_F(CaptureFormatTest, LongNamesAreCutToTheBuffer) {
  Create();
  Lib().AddOutputSize(L"ABCDEFGHIJK", 1, 2, 0, 0);
  Lib().AssignCombo();
  Lib().SetCurSel(L"ABCDEFGHIJK", 1, 2);
  wchar_t buffer[10];
  std::fill(std::begin(buffer), std::end(buffer), L'#');
  int32_t width = 0, height = 0;
  Lib().GetOutputSize(buffer, &width, &height);
  // An 11-character name comes back as 7 characters and a terminator, filling exactly 8 slots.
  EXPECT_EQ(std::wstring(buffer, 8), std::wstring(L"ABCDEFG\0", 8));
  EXPECT_EQ(buffer[8], L'#') << "nothing written past the 8 characters";
  EXPECT_EQ(width, 1);
  EXPECT_EQ(height, 2);
}

TEST_F(CaptureFormatTest, NullNameIsStoredAsEmptyText) {
  HWND dialog = Create();
  // A leading entry with an empty name starts no item of its own.
  Lib().AddOutputSize(nullptr, 1280, 720, 0, 333333);  // leading empty name: not listed
  Lib().AddOutputSize(L"MJPG", 640, 480, 0, 333333);
  Lib().AddOutputSize(nullptr, 320, 240, 0, 200000);
  Lib().AssignCombo();
  EXPECT_EQ(Items(dialog, IDC_FORMAT_NAME), (Texts{L"MJPG", L""}));
  SelectItem(dialog, IDC_FORMAT_NAME, 1);
  // The later empty-name item gathers every empty-name size, including the leading one.
  EXPECT_EQ(Items(dialog, IDC_OUTPUT_SIZE), (Texts{L"1280 x 720", L"320 x 240"}));
  wchar_t name[8] = L"xyz";
  int32_t width = 0, height = 0;
  // Reports the first size of the selected empty name: 1280 x 720, with an empty name.
  Lib().GetOutputSize(name, &width, &height);
  EXPECT_STREQ(name, L"");
  EXPECT_EQ(width, 1280);
}

TEST_F(CaptureFormatTest, WithoutSelectionOrEntriesOutputsStayUntouched) {
  HWND dialog = Create();
  wchar_t name[8] = L"keep";
  int32_t width = 11, height = 22;
  Lib().GetOutputSize(name, &width, &height);
  Lib().AssignCombo();
  // With no entries, SetCurSel selects nothing and GetOutputSize writes nothing.
  Lib().SetCurSel(L"MJPG", 640, 480);
  Lib().GetOutputSize(name, &width, &height);
  EXPECT_STREQ(name, L"keep");
  EXPECT_EQ(width, 11);
  EXPECT_EQ(height, 22);
  EXPECT_EQ(ComboCount(dialog, IDC_OUTPUT_SIZE), 0);

  Lib().AddOutputSize(L"MJPG", 640, 480, 0, 333333);
  Lib().AssignCombo();
  // Entries listed but nothing selected, so the outputs keep their old values.
  Lib().GetOutputSize(name, &width, &height);  // listed but nothing selected yet
  EXPECT_STREQ(name, L"keep");
  EXPECT_EQ(width, 11);
}

TEST_F(CaptureFormatTest, CallsWithoutALivingDialogReturnZeroAndTouchNothing) {
  // Every export returns 0 and leaves its output parameters unchanged.
  auto callEverything = [&] {
    wchar_t name[8] = L"keep";
    int32_t width = 11, height = 22, index = 33;
    EXPECT_EQ(Lib().AddOutputSize(L"MJPG", 1, 2, 3, 4), 0);
    EXPECT_EQ(Lib().AssignCombo(), 0);
    EXPECT_EQ(Lib().SetCurSel(L"MJPG", 1, 2), 0);
    EXPECT_EQ(Lib().SetCurrentFormatFrameInterval(1, 2), 0);
    EXPECT_EQ(Lib().GetOutputSize(name, &width, &height), 0);
    EXPECT_EQ(Lib().GetFrameIntervalIdx(&index), 0);
    EXPECT_STREQ(name, L"keep");
    EXPECT_EQ(width, 11);
    EXPECT_EQ(height, 22);
    EXPECT_EQ(index, 33);
  };
  {
    SCOPED_TRACE("before create");
    callEverything();
  }
  HWND dialog = Create();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Lib().DestroyVideoCapturePin(), 0);
  EXPECT_FALSE(IsWindow(dialog));
  {
    SCOPED_TRACE("after destroy");
    callEverything();
  }
  Create();
  // The dialog dies with its parent, without the destroy export being called.
  parent.Destroy();
  {
    SCOPED_TRACE("after the parent window went");
    callEverything();
  }
}

TEST_F(CaptureFormatTest, EntriesGoWithTheDialog) {
  CreateWithExample();
  Lib().DestroyVideoCapturePin();
  HWND dialog = Create();
  // The entries went with the destroyed dialog, so the new one lists nothing.
  Lib().AssignCombo();
  EXPECT_EQ(ComboCount(dialog, IDC_FORMAT_NAME), 0);
}

}  // namespace

// The module-wide dialog slots: one dialog per kind, kept across create calls, recreated after its
// window died with its parent, and destroyed only by the destroy exports.
#include "pages_fixture.h"

namespace {

using LifecycleTest = PagesTest;

TEST_F(LifecycleTest, SecondCreateKeepsTheFirstDialogAndItsTable) {
  Recorder().SetRange("Brightness", Range(0, 10, 1, 5, 5));
  const qelp::ProcAmpCallbacks first = RecordingProcAmp();
  EXPECT_EQ(Lib().CreateProcAmp(parent.Hwnd(), &first), 0);
  HWND dialog = parent.Dialog();
  ASSERT_NE(dialog, nullptr);
  Calls();

  const qelp::ProcAmpCallbacks empty{};
  EXPECT_EQ(Lib().CreateProcAmp(parent.Hwnd(), &empty), 0);
  // The second create returns 0, reads nothing and keeps the first table; the empty table is
  // ignored.
  EXPECT_TRUE(Calls().empty()) << "nothing is read again";
  // Searching the parent's children after the dialog for another #32770 window finds none.
  EXPECT_EQ(FindWindowExW(parent.Hwnd(), dialog, MAKEINTATOM(32770), nullptr), nullptr)
      << "no second dialog";
  EXPECT_TRUE(ItemEnabled(dialog, IDC_BRIGHTNESS_SLIDER));
  DragSlider(dialog, IDC_BRIGHTNESS_SLIDER, {8});
  EXPECT_EQ(Calls(), CallList{"SetBrightness(8)"}) << "the first table still answers";
}

TEST_F(LifecycleTest, TableIsCopiedAtCreate) {
  Recorder().SetRange("Zoom", Range(0, 10, 1, 5, 5));
  HWND dialog = nullptr;
  {
    qelp::CameraControlCallbacks temporary = RecordingCameraControl();
    Lib().CreateCameraControl(parent.Hwnd(), &temporary);
    dialog = parent.Dialog();
    // The caller's table is emptied before any input reaches the dialog.
    temporary = qelp::CameraControlCallbacks{};
  }
  Calls();
  // The slider still reaches SetZoom, so the dialog kept its own copy of the table.
  DragSlider(dialog, IDC_ZOOM_SLIDER, {2});
  EXPECT_EQ(Calls(), CallList{"SetZoom(2)"});
}

TEST_F(LifecycleTest, DialogsAreVisibleChildrenAtTheParentsOrigin) {
  const qelp::ProcAmpCallbacks procAmp = RecordingProcAmp();
  const qelp::CameraControlCallbacks camera = RecordingCameraControl();
  Lib().CreateProcAmp(parent.Hwnd(), &procAmp);
  Lib().CreateCameraControl(parent.Hwnd(), &camera);
  Lib().CreateVideoCapturePin(parent.Hwnd());
  int dialogs = 0;
  // Walks every #32770 child of the parent. The three dialogs overlap at the parent's top-left
  // corner.
  for (HWND d = FindWindowExW(parent.Hwnd(), nullptr, MAKEINTATOM(32770), nullptr); d;
       d = FindWindowExW(parent.Hwnd(), d, MAKEINTATOM(32770), nullptr)) {
    ++dialogs;
    EXPECT_TRUE(IsWindowVisible(d));
    const LONG style = GetWindowLongW(d, GWL_STYLE);
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_FALSE(style & WS_CAPTION);
    EXPECT_FALSE(style & WS_BORDER);
    RECT r;
    GetWindowRect(d, &r);
    POINT origin{r.left, r.top};
    ScreenToClient(parent.Hwnd(), &origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
  }
  EXPECT_EQ(dialogs, 3) << "one dialog of each kind";
}

TEST_F(LifecycleTest, DestroyRemovesTheWindowAndAnEmptySlotIgnoresIt) {
  // Destroying an empty slot returns 0 and does nothing.
  EXPECT_EQ(Lib().DestroyProcAmp(), 0);
  EXPECT_EQ(Lib().DestroyCameraControl(), 0);
  EXPECT_EQ(Lib().DestroyVideoCapturePin(), 0);
  const qelp::ProcAmpCallbacks table = RecordingProcAmp();
  Lib().CreateProcAmp(parent.Hwnd(), &table);
  HWND dialog = parent.Dialog();
  ASSERT_TRUE(IsWindow(dialog));
  EXPECT_EQ(Lib().DestroyProcAmp(), 0);
  EXPECT_FALSE(IsWindow(dialog));
  // A second destroy of the same slot is ignored.
  EXPECT_EQ(Lib().DestroyProcAmp(), 0);
  Lib().CreateProcAmp(parent.Hwnd(), &table);
  EXPECT_NE(parent.Dialog(), nullptr) << "a destroyed slot takes a new dialog";
}

TEST_F(LifecycleTest, DialogWhoseParentDiedIsRecreatedWithTheNewTable) {
  Recorder().SetRange("Gain", Range(0, 10, 1, 5, 5));
  // SetGain is left out of the first table, so only the second table can record SetGain(7).
  const qelp::ProcAmpCallbacks first = RecordingProcAmp({"SetGain"});
  Lib().CreateProcAmp(parent.Hwnd(), &first);
  ASSERT_NE(parent.Dialog(), nullptr);
  parent.Destroy();  // the page's window goes, and the dialog with it

  ParentWindow next;
  // A window that the destroy call must leave alone, whatever handle it got.
  HWND bystander = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                                   next.Hwnd(), nullptr, nullptr, nullptr);
  Calls();
  const qelp::ProcAmpCallbacks second = RecordingProcAmp();
  // The slot still names the dead window, yet create makes a new dialog and takes the new table.
  Lib().CreateProcAmp(next.Hwnd(), &second);
  HWND dialog = next.Dialog();
  ASSERT_NE(dialog, nullptr) << "the dead dialog does not block a new one";
  EXPECT_FALSE(Calls().empty()) << "the new dialog read the camera";
  DragSlider(dialog, IDC_GAIN_SLIDER, {7});
  EXPECT_EQ(Calls(), CallList{"SetGain(7)"}) << "with the new table";

  Lib().DestroyProcAmp();
  EXPECT_FALSE(IsWindow(dialog));
  // Window handles can be reused, so the bystander may hold the dead dialog's old value; the
  // destroy export must not remove it.
  EXPECT_TRUE(IsWindow(bystander));
  EXPECT_TRUE(IsWindow(next.Hwnd()));
}

TEST_F(LifecycleTest, DestroyAfterTheWindowDiedTouchesNoOtherWindow) {
  const qelp::CameraControlCallbacks table = RecordingCameraControl();
  Lib().CreateCameraControl(parent.Hwnd(), &table);
  parent.Destroy();
  ParentWindow other;
  std::vector<HWND> windows;
  // Twenty new windows, so that one of them may take the dead dialog's handle value.
  for (int i = 0; i < 20; ++i) {
    windows.push_back(CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 5, 5, other.Hwnd(),
                                      nullptr, nullptr, nullptr));
  }
  EXPECT_EQ(Lib().DestroyCameraControl(), 0);
  for (HWND w : windows) EXPECT_TRUE(IsWindow(w));
}

}  // namespace

// The "Video Proc Amp" and "Camera Control" pages in a frame like the Windows property frame, over
// the simulated camera: they join the frame whatever object they are given, embed the library's
// dialog whose controls reach the camera, survive tab switches, hold one load of the library per
// page object and store their group only when they were shown.
#include <windows.h>

#include <commctrl.h>

#include "control_pages.h"
#include "page_frame.h"
#include "page_library_path.h"
#include "register_camera.h"
#include "resource.h"

namespace tandro::test {

using qel::pageframe::PageFrame;
using qel::pageframe::PumpMessages;
namespace {

using Strings = std::vector<std::string>;
// Module name that LibraryLoaded looks up. The library test also uses it as a bare path without a
// folder, which the pages must refuse.
constexpr wchar_t kLibraryName[] = L"QELPropertyPage.dll";

// The environment the pages reach after SetPageEnvironment. It hands out the controls bound to the
// simulated camera and a store the pages write dragged values into. It records each group passed
// to Save, and it reports a library path that a test may change before it adds pages.
class TestEnvironment final : public PageEnvironment {
 public:
  DeviceControls* Controls() override { return controls; }
  StoredControlValues& Stored() override { return stored; }
  // Appended in call order, so a test can compare the exact sequence of groups stored at Close.
  void Save(ControlGroup group) override { saves.push_back(group); }
  std::wstring LibraryPath() override { return libraryPath; }
  void SetCaptureInterval(size_t, int64_t) override {}

  DeviceControls* controls = nullptr;
  StoredControlValues stored;
  std::vector<ControlGroup> saves;
  // Starts at the real library's path. ALibraryThatCannotBeFoundIsNeverLoadedFromElsewhere
  // overwrites it before each new frame.
  std::wstring libraryPath = PropertyPageLibraryPath();
};

// First child of the page window in the standard dialog window class, or null for a null page or a
// page with nothing embedded. The tests read null as an empty page.
HWND LibraryDialog(HWND page) {
  return page ? FindWindowExW(page, nullptr, MAKEINTATOM(32770), nullptr) : nullptr;
}

// TBM_SETPOS moves the trackbar without notifying its parent. The dialog therefore gets the two
// WM_HSCROLL messages a real drag produces: a thumb track at the position, then an end of track.
void DragSlider(HWND dialog, int id, int position) {
  HWND slider = GetDlgItem(dialog, id);
  SendMessageW(slider, TBM_SETPOS, TRUE, position);
  SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, position),
               reinterpret_cast<LPARAM>(slider));
  SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
}

class ControlPagesTest : public RegisterCamera {
 protected:
  // The controls are bound to the camera the base class registered, then the environment is
  // installed before any test creates a page.
  void SetUp() override {
    RegisterCamera::SetUp();
    controls.Bind(camera.Get());
    env.controls = &controls;
    SetPageEnvironment(&env);
  }
  void TearDown() override {
    // The frame goes first, so its pages release and store while the environment they call is
    // still installed.
    frame.reset();
    SetPageEnvironment(nullptr);
  }
  // Both pages, connected to the camera filter (which gives neither page's interface).
  void AddBoth() {
    ASSERT_EQ(S_OK, frame->Add(&CProcAmpPropertyPage::CreateInstance, camera.Get()));
    ASSERT_EQ(S_OK, frame->Add(&CCameraControlPropertyPage::CreateInstance, camera.Get()));
  }
  // True while any load of the module is held in this process. A single load leaked by one
  // activation keeps it true after Close.
  static bool LibraryLoaded() { return GetModuleHandleW(kLibraryName) != nullptr; }

  DeviceControls controls;
  TestEnvironment env;
  std::unique_ptr<PageFrame> frame = std::make_unique<PageFrame>();
};

TEST_F(ControlPagesTest, PagesJoinTheFrameAndTheirSlidersReachTheCamera) {
  AddBoth();
  ASSERT_EQ(2u, frame->Count());
  PROPPAGEINFO info = {};
  ASSERT_HRESULT_SUCCEEDED(frame->Page(0)->GetPageInfo(&info));
  EXPECT_STREQ(L"Video Proc Amp", info.pszTitle);
  EXPECT_GT(info.size.cx, 0);
  CoTaskMemFree(info.pszTitle);

  ASSERT_HRESULT_SUCCEEDED(frame->Show(0));
  HWND dialog = LibraryDialog(frame->PageWindow());
  ASSERT_NE(nullptr, dialog) << "the library's dialog is embedded in the page";
  // Only camera calls made after this mark are compared, so the calls made during activation are
  // left out.
  uint32_t mark = CallMark();
  DragSlider(dialog, IDC_BRIGHTNESS_SLIDER, 12);
  // One set on the first proc amp property with value 12. The same value lands in the stored proc
  // amp values.
  EXPECT_EQ(Strings({"set procamp 0 value=12 flags=2"}), Calls(mark, true));
  EXPECT_EQ(12, env.stored.procAmp[kBrightness]);

  ASSERT_HRESULT_SUCCEEDED(frame->Show(1));
  dialog = LibraryDialog(frame->PageWindow());
  ASSERT_NE(nullptr, dialog);
  mark = CallMark();
  DragSlider(dialog, IDC_ZOOM_SLIDER, 150);
  EXPECT_EQ(Strings({"set camera 3 value=150 flags=2"}), Calls(mark, true));
  // The zoom drag reaches the camera but leaves the exposure slot of the stored camera values
  // unset.
  EXPECT_EQ(VALUE_NOT_STORED, env.stored.cameraControl[kExposure]);
}

TEST_F(ControlPagesTest, ActivationMarksDirtyAndApplyRunsOnceWithoutTouchingTheCamera) {
  AddBoth();
  ASSERT_HRESULT_SUCCEEDED(frame->Show(0));
  // Only the page that was activated reports dirty. Page 1 was never shown.
  EXPECT_EQ(S_OK, frame->Page(0)->IsPageDirty());
  EXPECT_EQ(S_FALSE, frame->Page(1)->IsPageDirty());
  EXPECT_GE(frame->DirtyReports(), 1) << "the frame's Apply button is enabled";
  const uint32_t mark = CallMark();
  // Apply counts the pages it applied. The one dirty page gives 1, and the second call gives 0,
  // and neither call reaches the camera.
  EXPECT_EQ(1, frame->Apply());
  EXPECT_EQ(0, frame->Apply()) << "applied pages are clean";
  EXPECT_TRUE(Calls(mark, true).empty());
}

TEST_F(ControlPagesTest, ReactivatedPageShowsAWorkingDialog) {
  AddBoth();
  // Alternating tabs that end on the proc amp page, whose dialog is then built after two earlier
  // deactivations of that same page.
  for (size_t i : {0u, 1u, 0u, 1u, 0u}) ASSERT_HRESULT_SUCCEEDED(frame->Show(i));
  HWND dialog = LibraryDialog(frame->PageWindow());
  ASSERT_NE(nullptr, dialog) << "never an empty page after a tab switch";
  const uint32_t mark = CallMark();
  DragSlider(dialog, IDC_CONTRAST_SLIDER, 70);
  EXPECT_EQ(Strings({"set procamp 1 value=70 flags=2"}), Calls(mark, true));
}

TEST_F(ControlPagesTest, EachPageHoldsOneLoadOfTheLibraryAndFreesIt) {
  ASSERT_FALSE(LibraryLoaded());
  AddBoth();
  EXPECT_FALSE(LibraryLoaded()) << "loaded at activation, not before";
  // Three activations per page. A load kept per activation would leave the module resident after
  // Close.
  for (size_t i : {0u, 1u, 0u, 1u, 0u, 1u}) ASSERT_HRESULT_SUCCEEDED(frame->Show(i));
  EXPECT_TRUE(LibraryLoaded());
  frame->Close();
  EXPECT_FALSE(LibraryLoaded()) << "no reference leaked per activation";
}

TEST_F(ControlPagesTest, ClosingStoresTheGroupsOfTheShownPagesOnly) {
  AddBoth();
  // Only the camera control page was shown, so only its group may be saved.
  ASSERT_HRESULT_SUCCEEDED(frame->Show(1));
  frame->Close();
  EXPECT_EQ(std::vector<ControlGroup>{ControlGroup::CameraControl}, env.saves);

  env.saves.clear();
  frame = std::make_unique<PageFrame>();
  AddBoth();
  ASSERT_HRESULT_SUCCEEDED(frame->Show(0));
  ASSERT_HRESULT_SUCCEEDED(frame->Show(1));
  frame->Close();
  // Groups arrive in the order the pages were first shown.
  EXPECT_EQ((std::vector<ControlGroup>{ControlGroup::ProcAmp, ControlGroup::CameraControl}),
            env.saves);
}

TEST_F(ControlPagesTest, ALibraryThatCannotBeFoundIsNeverLoadedFromElsewhere) {
  // The bare name would be found beside this program by the loader's search; it is refused.
  for (const std::wstring& path : {std::wstring(kLibraryName),
                                   env.libraryPath + L".missing"}) {
    env.libraryPath = path;
    // A fresh frame for each path, so the pages of the earlier pass are gone before the new path
    // is tried.
    frame = std::make_unique<PageFrame>();
    AddBoth();
    ASSERT_HRESULT_SUCCEEDED(frame->Show(0));
    EXPECT_EQ(nullptr, LibraryDialog(frame->PageWindow())) << "an empty page";
    EXPECT_FALSE(LibraryLoaded());
    frame->Close();
    EXPECT_TRUE(env.saves.empty()) << "nothing is stored for a page that showed nothing";
  }
}

// A page made and driven without a frame. It is connected and activated against a bare window but
// never deactivated or disconnected, so dropping the last reference must still store its group and
// free the library.
TEST_F(ControlPagesTest, TheLastReleaseDisconnectsAPageTheFrameNeverDisconnected) {
  HRESULT hr = S_OK;
  qel::dshow::UnknownBase* made = CProcAmpPropertyPage::CreateInstance(nullptr, &hr);
  ASSERT_NE(nullptr, made);
  qel::dshow::ComPtr<IPropertyPage> page;
  // The AddRef and matching Release bracket the query, so that, as the test expects, the reference
  // held by page is the last one when it is reset.
  made->NonDelegatingAddRef();
  ASSERT_HRESULT_SUCCEEDED(made->NonDelegatingQueryInterface(IID_IPropertyPage, page.PutVoid()));
  made->NonDelegatingRelease();
  IUnknown* object = camera.Get();
  ASSERT_EQ(S_OK, page->SetObjects(1, &object));
  // A hidden popup to parent the page. It is destroyed only after the checks.
  HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 600, 500, nullptr, nullptr,
                                nullptr, nullptr);
  RECT r = {0, 0, 500, 400};
  ASSERT_HRESULT_SUCCEEDED(page->Activate(parent, &r, FALSE));
  page.Reset();
  EXPECT_EQ(std::vector<ControlGroup>{ControlGroup::ProcAmp}, env.saves);
  EXPECT_FALSE(LibraryLoaded());
  DestroyWindow(parent);
}

}  // namespace
}  // namespace tandro::test

// The filter-settings, effect and snapshot pages over a filter of their own that records each call:
// what activation shows, what each control sends, the gain bars' scrolling rules and limits, and
// the white-balance switch that enables the bars.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "custom_interfaces.h"
#include "page_frame.h"
#include "resource_ids.h"
#include "settings_pages.h"

namespace tandro::test {

using qel::pageframe::PageFrame;
using qel::pageframe::PumpMessages;
namespace {

using Strings = std::vector<std::string>;

// A filter that answers the three settings interfaces and logs each setter and action as a string
// in call order. Its getters read public fields, which a test may change before it shows a page.
class FakeFilter final : public IFilterEffects, public IDeviceName, public ISnapshotControl {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IFilterEffects)
      *ppv = static_cast<IFilterEffects*>(this);
    else if (riid == IID_IDeviceName)
      *ppv = static_cast<IDeviceName*>(this);
    else if (riid == IID_ISnapshotControl)
      *ppv = static_cast<ISnapshotControl*>(this);
    else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    // Counted, so the effect page test can check that the page released the filter.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }

  STDMETHODIMP ShowDevicePropertyPage(HWND) override { return Log("ShowDevicePropertyPage"); }
  STDMETHODIMP GetDeviceName(std::wstring* name) override {
    *name = L"Varo Sim Camera";
    return S_OK;
  }
  STDMETHODIMP SetMirror(int32_t v) override { return Log("SetMirror " + std::to_string(v)); }
  STDMETHODIMP SetFlip(int32_t v) override { return Log("SetFlip " + std::to_string(v)); }
  STDMETHODIMP GetMirror(int32_t* v) override { *v = mirror; return S_OK; }
  STDMETHODIMP GetFlip(int32_t* v) override { *v = flip; return S_OK; }
  STDMETHODIMP SetRGBGain(uint8_t r, uint8_t g, uint8_t b) override {
    return Log("SetRGBGain " + std::to_string(r) + " " + std::to_string(g) + " " +
               std::to_string(b));
  }
  STDMETHODIMP GetRGBGain(uint8_t* r, uint8_t* g, uint8_t* b) override {
    *r = gains[0];
    *g = gains[1];
    *b = gains[2];
    return S_OK;
  }
  STDMETHODIMP SetWhiteBalanceEnable(int32_t v) override {
    return Log("SetWhiteBalanceEnable " + std::to_string(v));
  }
  STDMETHODIMP GetWhiteBalanceEnable(int32_t* v) override { *v = whiteBalance; return S_OK; }
  STDMETHODIMP RequestSnapshot() override { return Log("RequestSnapshot"); }
  STDMETHODIMP OpenSnapshotFolder() override { return Log("OpenSnapshotFolder"); }
  STDMETHODIMP MaxSnapshot() override { return Log("MaxSnapshot"); }
  STDMETHODIMP StillSnapshot() override { return Log("StillSnapshot"); }
  STDMETHODIMP SetResizeType(int32_t v) override { return Log("SetResizeType " + std::to_string(v)); }
  STDMETHODIMP GetResizeType(int32_t* v) override { *v = resizeType; return S_OK; }

  // Every logged call succeeds, so no page ever sees a failure from the filter.
  HRESULT Log(const std::string& call) {
    calls.push_back(call);
    return S_OK;
  }
  // Hands back the calls so far and empties the list, so each check sees only what happened since
  // the last Take.
  Strings Take() { return std::exchange(calls, {}); }

  LONG refs = 1;
  // Starting state read at activation: mirror on, flip off, white balance on, resize type 2.
  int32_t mirror = 1, flip = 0, whiteBalance = 1, resizeType = 2;
  // Green sits at the bars' lowest value, 64, and blue at the highest, 255, as the scroll cases
  // show.
  uint8_t gains[3] = {100, 64, 255};
  Strings calls;
};

std::wstring Text(HWND dialog, int id) {
  wchar_t text[64] = {};
  GetDlgItemTextW(dialog, id, text, 64);
  return text;
}
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
// The dialog gets a gain bar's WM_HSCROLL as a user's scroll would send it, with the request in
// the low word and the thumb position in the high word.
void Scroll(HWND dialog, int id, int request, int thumb = 0) {
  SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(request, thumb),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}
// Position of a scroll bar control, read as GetScrollPos reports it.
int Pos(HWND dialog, int id) { return GetScrollPos(GetDlgItem(dialog, id), SB_CTL); }
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

class SettingsPagesTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override {
    frame.reset();
    CoUninitialize();
  }
  // Adds a page over the filter and activates the newest one. It then drops the calls made during
  // activation, so tests see only their own.
  HWND Show(qel::dshow::CreateInstanceFn create) {
    EXPECT_EQ(S_OK, frame->Add(create, static_cast<IFilterEffects*>(&filter)));
    EXPECT_HRESULT_SUCCEEDED(frame->Show(frame->Count() - 1));
    filter.Take();
    return frame->PageWindow();
  }
  FakeFilter filter;
  std::unique_ptr<PageFrame> frame = std::make_unique<PageFrame>();
};

TEST_F(SettingsPagesTest, FilterPageShowsTheFiltersSettings) {
  HWND page = Show(&CFilterPropertyPage::CreateInstance);
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(L"Varo Sim Camera", Text(page, IDC_DEVICE_NAME));
  EXPECT_TRUE(Checked(page, IDC_MIRROR));
  EXPECT_FALSE(Checked(page, IDC_FLIP));
  EXPECT_TRUE(Checked(page, IDC_WHITE_BALANCE));
  EXPECT_EQ(100, Pos(page, IDC_RED_GAIN));
  EXPECT_EQ(64, Pos(page, IDC_GREEN_GAIN));
  EXPECT_EQ(255, Pos(page, IDC_BLUE_GAIN));
  EXPECT_TRUE(Enabled(page, IDC_RED_GAIN));
  // Reading the filter's settings into the page does not make it dirty.
  EXPECT_EQ(S_FALSE, frame->Page(0)->IsPageDirty()) << "activation does not mark it dirty";
}

TEST_F(SettingsPagesTest, FilterPageControlsGoToTheFilterAtOnce) {
  HWND page = Show(&CFilterPropertyPage::CreateInstance);
  Click(page, IDC_MIRROR);
  Click(page, IDC_FLIP);
  Click(page, IDC_DEVICE_PROPERTIES);
  // Each click reaches the filter at once: mirror goes from 1 to 0 and flip from 0 to 1, and the
  // page is dirty afterwards.
  EXPECT_EQ((Strings{"SetMirror 0", "SetFlip 1", "ShowDevicePropertyPage"}), filter.Take());
  EXPECT_EQ(S_OK, frame->Page(0)->IsPageDirty());

  // Turning white balance off disables all three gain bars, and turning it back on enables them
  // again.
  Click(page, IDC_WHITE_BALANCE);
  EXPECT_EQ(Strings{"SetWhiteBalanceEnable 0"}, filter.Take());
  for (int id : {IDC_RED_GAIN, IDC_GREEN_GAIN, IDC_BLUE_GAIN}) EXPECT_FALSE(Enabled(page, id));
  Click(page, IDC_WHITE_BALANCE);
  for (int id : {IDC_RED_GAIN, IDC_GREEN_GAIN, IDC_BLUE_GAIN}) EXPECT_TRUE(Enabled(page, id));
}

struct GainLabel {
  HWND window = nullptr;
  int textWidth = 0;  // pixels, on one line in the label's font
};

// The static text of that caption in the page, with the width its text takes on one line.
GainLabel FindGainLabel(HWND page, const wchar_t* caption) {
  // Walks the page's direct children. A child whose text equals the caption is measured on one
  // line in the font it draws with, and the last match wins. Without a match the window stays null
  // and the width 0.
  GainLabel label;
  for (HWND h = GetWindow(page, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    wchar_t text[32] = {};
    GetWindowTextW(h, text, 32);
    if (wcscmp(text, caption) != 0) continue;
    label.window = h;
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
    RECT extent = {};
    // DT_CALCRECT only measures: the extent grows to the text's size and nothing is drawn.
    DrawTextW(dc, text, -1, &extent, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    label.textWidth = extent.right - extent.left;
  }
  return label;
}

// Each gain label shows its whole text on one line, left of its bar, in the language's font.
TEST_F(SettingsPagesTest, FilterPageShowsEachGainLabelWholeBesideItsBar) {
  HWND page = Show(&CFilterPropertyPage::CreateInstance);
  ASSERT_NE(nullptr, page);
  const std::pair<const wchar_t*, int> labels[] = {
      {L"R Gain", IDC_RED_GAIN}, {L"G Gain", IDC_GREEN_GAIN}, {L"B Gain", IDC_BLUE_GAIN}};
  for (const auto& [caption, bar] : labels) {
    const GainLabel label = FindGainLabel(page, caption);
    ASSERT_NE(nullptr, label.window) << "no label \"" << caption << "\"";
    RECT client = {}, at = {}, barAt = {};
    GetClientRect(label.window, &client);
    GetWindowRect(label.window, &at);
    GetWindowRect(GetDlgItem(page, bar), &barAt);
    // The text fits the label's client width, so it is neither cut nor wrapped.
    EXPECT_LE(label.textWidth, client.right) << "cut or wrapped: " << label.textWidth << " px in "
                                             << client.right;
    EXPECT_LE(at.right, barAt.left) << "beside its bar";
    // The static type bits must be the left-aligned kind that never wraps.
    EXPECT_EQ(SS_LEFTNOWORDWRAP, GetWindowLongW(label.window, GWL_STYLE) & SS_TYPEMASK)
        << "one line";
  }
}

TEST_F(SettingsPagesTest, WhiteBalanceOffDisablesTheBarsAtActivation) {
  // Set before Show, because the page reads white balance at activation.
  filter.whiteBalance = 0;
  HWND page = Show(&CFilterPropertyPage::CreateInstance);
  for (int id : {IDC_RED_GAIN, IDC_GREEN_GAIN, IDC_BLUE_GAIN}) EXPECT_FALSE(Enabled(page, id));
}

// One scroll case: name becomes the test's name, and bar, request and thumb go to Scroll. sent is
// the only call the filter may log.
struct ScrollCase {
  const char* name;
  int bar;
  int request;
  int thumb;
  const char* sent;
};
class GainScrolling : public SettingsPagesTest, public ::testing::WithParamInterface<ScrollCase> {};

// Each case sends all three gains in one SetRGBGain call, with values kept between 64 and 255. A
// line step moves 1 and a page step 10, so red 100 gives 99 and 110. A thumb track at 10 is raised
// to 64, and a thumb position or end of scroll resends unchanged values.
TEST_P(GainScrolling, SendsAllThreeGainsWithinTheBarsRange) {
  const ScrollCase c = GetParam();
  HWND page = Show(&CFilterPropertyPage::CreateInstance);
  Scroll(page, c.bar, c.request, c.thumb);
  EXPECT_EQ(Strings{c.sent}, filter.Take());
  // The page is dirty even when the sent gains did not change.
  EXPECT_EQ(S_OK, frame->Page(0)->IsPageDirty());
}

// Gains at activation: red 100, green 64, blue 255.
INSTANTIATE_TEST_SUITE_P(
    Requests, GainScrolling,
    ::testing::Values(ScrollCase{"LineLeft", IDC_RED_GAIN, SB_LINELEFT, 0, "SetRGBGain 99 64 255"},
                      ScrollCase{"LineLeftAtMinimum", IDC_GREEN_GAIN, SB_LINELEFT, 0,
                                 "SetRGBGain 100 64 255"},
                      ScrollCase{"LineRightAtMaximum", IDC_BLUE_GAIN, SB_LINERIGHT, 0,
                                 "SetRGBGain 100 64 255"},
                      ScrollCase{"PageRight", IDC_RED_GAIN, SB_PAGERIGHT, 0,
                                 "SetRGBGain 110 64 255"},
                      ScrollCase{"PageLeftBelowMinimum", IDC_GREEN_GAIN, SB_PAGELEFT, 0,
                                 "SetRGBGain 100 64 255"},
                      ScrollCase{"ThumbTrack", IDC_GREEN_GAIN, SB_THUMBTRACK, 200,
                                 "SetRGBGain 100 200 255"},
                      ScrollCase{"ThumbTrackBelowRange", IDC_RED_GAIN, SB_THUMBTRACK, 10,
                                 "SetRGBGain 64 64 255"},
                      ScrollCase{"ThumbPosition", IDC_RED_GAIN, SB_THUMBPOSITION, 180,
                                 "SetRGBGain 100 64 255"},
                      ScrollCase{"EndScroll", IDC_BLUE_GAIN, SB_ENDSCROLL, 0,
                                 "SetRGBGain 100 64 255"}),
    [](const ::testing::TestParamInfo<ScrollCase>& info) { return info.param.name; });

TEST_F(SettingsPagesTest, SnapshotPageButtonsAndResizeRadios) {
  HWND page = Show(&CSnapshotPropertyPage::CreateInstance);
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(L"Varo Sim Camera", Text(page, IDC_DEVICE_NAME));
  // Resize type 2 checks the radio at IDC_RESIZE_NONE + 2.
  EXPECT_TRUE(Checked(page, IDC_RESIZE_NONE + 2));
  // The still snapshot button exists in the dialog but is hidden.
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_STILL_SNAPSHOT)));
  EXPECT_EQ(L"Open \"My Picture\"", Text(page, IDC_OPEN_PICTURES));
  Click(page, IDC_SNAPSHOT);
  Click(page, IDC_OPEN_PICTURES);
  Click(page, IDC_MAX_SNAPSHOT);
  Click(page, IDC_RESIZE_12M);
  Click(page, IDC_RESIZE_NONE);
  // Clicks go to the filter in order. The 12M radio sends resize type 4 and the none radio sends
  // 0.
  EXPECT_EQ((Strings{"RequestSnapshot", "OpenSnapshotFolder", "MaxSnapshot", "SetResizeType 4",
                     "SetResizeType 0"}),
            filter.Take());
  // Clicks here never make the snapshot page dirty.
  EXPECT_EQ(S_FALSE, frame->Page(0)->IsPageDirty()) << "the snapshot page is never dirty";
}

TEST_F(SettingsPagesTest, AResizeTypeOutsideTheRadiosChecksNone) {
  // 7 matches no radio, so the page must check none of them.
  filter.resizeType = 7;
  HWND page = Show(&CSnapshotPropertyPage::CreateInstance);
  for (int id = IDC_RESIZE_NONE; id <= IDC_RESIZE_12M; ++id) EXPECT_FALSE(Checked(page, id)) << id;
}

// The effect page shows the device name with no embedded dialog, yet it holds the library while
// shown and frees it at Close.
TEST_F(SettingsPagesTest, EffectPageShowsTheNameAloneAndFreesTheLibrary) {
  HWND page = Show(&CEffectPropertyPage::CreateInstance);
  EXPECT_EQ(L"Varo Sim Camera", Text(page, IDC_DEVICE_NAME));
  EXPECT_EQ(nullptr, FindWindowExW(page, nullptr, MAKEINTATOM(32770), nullptr));
  EXPECT_NE(nullptr, GetModuleHandleW(L"QELPropertyPage.dll"));
  frame->Close();
  EXPECT_EQ(nullptr, GetModuleHandleW(L"QELPropertyPage.dll"));
  EXPECT_EQ(1, filter.refs) << "the page let the filter go";
}

TEST_F(SettingsPagesTest, PagesRefuseAnObjectWithoutTheirInterface) {
  // The helper frame only supplies a page object to pass as an object that is not a filter.
  PageFrame helper;
  ASSERT_EQ(S_OK, helper.Add(&CEffectPropertyPage::CreateInstance,
                             static_cast<IFilterEffects*>(&filter)));
  IUnknown* other = helper.Page(0);  // a property page gives none of the filter's interfaces
  for (auto create : {&CFilterPropertyPage::CreateInstance, &CEffectPropertyPage::CreateInstance,
                      &CSnapshotPropertyPage::CreateInstance})
    EXPECT_EQ(E_NOINTERFACE, frame->Add(create, other));
  // All three adds were refused, so the frame holds no page.
  EXPECT_EQ(0u, frame->Count());
}

}  // namespace
}  // namespace tandro::test

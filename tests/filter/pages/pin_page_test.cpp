// The "Stream Format" page over a capture pin of its own: the formats the library's dialog lists,
// where it starts, and what Apply hands to the pin the page is connected to, also after the page's
// dialog has gone; a choice that no format carries changes nothing.
#include <windows.h>

#include <commctrl.h>

#include "control_pages.h"
#include "custom_interfaces.h"
#include "page_frame.h"
#include "page_library_path.h"
#include "pin_page.h"
#include "resource.h"

#include <gtest/gtest.h>

namespace tandro::test {

using qel::pageframe::PageFrame;
using qel::pageframe::PumpMessages;
namespace {

// Builds one real format whose starting interval is its shortest. The name is cut to seven
// characters in a zeroed record, which keeps it terminated.
FormatRecord Record(const wchar_t* name, const GUID& subtype, int32_t w, int32_t h,
                    int64_t minInterval, int64_t maxInterval) {
  FormatRecord r{};
  wcsncpy(r.name, name, 7);
  r.subtype = subtype;
  r.width = w;
  r.height = h;
  r.caps.MinFrameInterval = minInterval;
  r.caps.MaxFrameInterval = maxInterval;
  r.interval = minInterval;
  return r;
}

// A capture pin as the page sees it: its format list, its current type, and what it was told.
class FakePin final : public IPinSettings, public IAMStreamConfig {
 public:
  // Indices 0 and 1 are placeholders, and the real formats sit at 2, 3 and 4. MJPG appears twice,
  // with two sizes and different longest intervals.
  FakePin() {
    formats = {PlaceholderRecord(), PlaceholderRecord(),
               Record(L"YUY2", MEDIASUBTYPE_YUY2, 640, 480, 333333, 666666),
               Record(L"MJPG", MEDIASUBTYPE_MJPG, 1280, 720, 333333, 1000000),
               Record(L"MJPG", MEDIASUBTYPE_MJPG, 640, 480, 333333, 2000000)};
  }
  // Unlike ShotFilter, each successful query adds a reference. refs therefore returns to 1 only
  // when the page has released everything it took.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPinSettings)
      *ppv = static_cast<IPinSettings*>(this);
    else if (riid == IID_IAMStreamConfig)
      *ppv = static_cast<IAMStreamConfig*>(this);
    else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
  STDMETHODIMP GetDeviceName(std::wstring* name) override {
    *name = L"Varo Sim Camera";
    return S_OK;
  }
  STDMETHODIMP GetFormatList(std::vector<FormatRecord>* list) override {
    *list = formats;
    return S_OK;
  }
  // Size of the record at current, which must index a record in formats.
  STDMETHODIMP GetCurrentSize(int32_t* w, int32_t* h) override {
    *w = formats[current].width;
    *h = formats[current].height;
    return S_OK;
  }
  STDMETHODIMP SelectFormat(int32_t index) override {
    // Each index asked for is kept, so a test can see that Apply selected exactly once and which
    // index it chose.
    selected.push_back(index);
    return S_OK;
  }
  STDMETHODIMP GetRgb32Flag(int32_t* flag) override {
    *flag = 0;
    return S_OK;
  }
  STDMETHODIMP GetFormatCount(int32_t* count) override {
    *count = static_cast<int32_t>(formats.size());
    return S_OK;
  }
  STDMETHODIMP SetFormat(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  // Builds a video media type from the record at current, carrying only its subtype and size. Both
  // blocks come from CoTaskMemAlloc, the allocator a media type's receiver frees with.
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** out) override {
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    *mt = {};
    mt->majortype = MEDIATYPE_Video;
    mt->subtype = formats[current].subtype;
    mt->formattype = FORMAT_VideoInfo;
    mt->cbFormat = sizeof(VIDEOINFOHEADER);
    auto* vih = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    *vih = {};
    vih->bmiHeader.biWidth = formats[current].width;
    vih->bmiHeader.biHeight = formats[current].height;
    mt->pbFormat = reinterpret_cast<BYTE*>(vih);
    *out = mt;
    return S_OK;
  }
  STDMETHODIMP GetNumberOfCapabilities(int*, int*) override { return E_NOTIMPL; }
  STDMETHODIMP GetStreamCaps(int, AM_MEDIA_TYPE**, BYTE*) override { return E_NOTIMPL; }

  // The test's own hold. It must be back at 1 once a page has let the pin go.
  LONG refs = 1;
  std::vector<FormatRecord> formats;
  // Index into formats of the pin's present format. The default 3 is MJPG 1280 x 720.
  size_t current = 3;
  std::vector<int32_t> selected;
};

// The pin page's environment: no device controls, and each SetCaptureInterval call kept as an
// (index, interval) pair in call order.
class TestEnvironment final : public PageEnvironment {
 public:
  DeviceControls* Controls() override { return nullptr; }
  StoredControlValues& Stored() override { return stored; }
  void Save(ControlGroup) override {}
  std::wstring LibraryPath() override { return PropertyPageLibraryPath(); }
  void SetCaptureInterval(size_t index, int64_t interval) override {
    intervals.emplace_back(index, interval);
  }
  StoredControlValues stored;
  std::vector<std::pair<size_t, int64_t>> intervals;
};

HWND LibraryDialog(HWND page) {
  return page ? FindWindowExW(page, nullptr, MAKEINTATOM(32770), nullptr) : nullptr;
}

std::wstring ComboItem(HWND dialog, int id, int index) {
  wchar_t text[64] = {};
  SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(index),
                      reinterpret_cast<LPARAM>(text));
  return text;
}

// Every item of a combo box, in list order.
std::vector<std::wstring> Items(HWND dialog, int id) {
  std::vector<std::wstring> out;
  const int n = static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) out.push_back(ComboItem(dialog, id, i));
  return out;
}

// CB_SETCURSEL sends no notification. The dialog is therefore also sent the CBN_SELCHANGE a user's
// choice would produce.
void Select(HWND dialog, int id, int index) {
  HWND combo = GetDlgItem(dialog, id);
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

// Acts as one press on the up arrow. The dialog gets UDN_DELTAPOS with the present position and a
// delta of 1, and a zero reply lets the spin move one step as the control itself would.
void SpinUp(HWND dialog) {
  HWND spin = GetDlgItem(dialog, IDC_FRAME_RATE_SPIN);
  NMUPDOWN change{};
  change.hdr.hwndFrom = spin;
  change.hdr.idFrom = IDC_FRAME_RATE_SPIN;
  change.hdr.code = UDN_DELTAPOS;
  change.iPos = static_cast<int>(SendMessageW(spin, UDM_GETPOS32, 0, 0));
  change.iDelta = 1;
  if (!SendMessageW(dialog, WM_NOTIFY, IDC_FRAME_RATE_SPIN, reinterpret_cast<LPARAM>(&change)))
    SendMessageW(spin, UDM_SETPOS32, 0, change.iPos + 1);
}

// A control's text, up to 63 characters.
std::wstring Text(HWND dialog, int id) {
  wchar_t text[64] = {};
  GetDlgItemTextW(dialog, id, text, 64);
  return text;
}

class PinPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM is set up for the page, and the environment is installed before the page is added. The
    // page is connected through the pin's IPinSettings pointer.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    SetPageEnvironment(&env);
    ASSERT_EQ(S_OK, frame->Add(&CPinPropertyPage::CreateInstance, static_cast<IPinSettings*>(&pin)));
  }
  void TearDown() override {
    frame.reset();
    SetPageEnvironment(nullptr);
    CoUninitialize();
  }
  // Activates the only page and returns the library's dialog inside it, or null when none was
  // embedded.
  HWND ShowPage() {
    EXPECT_HRESULT_SUCCEEDED(frame->Show(0));
    return LibraryDialog(frame->PageWindow());
  }

  FakePin pin;
  TestEnvironment env;
  std::unique_ptr<PageFrame> frame = std::make_unique<PageFrame>();
};

TEST_F(PinPageTest, ListsTheFormatsInOrderWithoutPlaceholdersAndStartsAtThePinsFormat) {
  HWND dialog = ShowPage();
  ASSERT_NE(nullptr, dialog);
  // Placeholders are left out and MJPG is listed once, although two records carry it.
  EXPECT_EQ((std::vector<std::wstring>{L"YUY2", L"MJPG"}), Items(dialog, IDC_FORMAT_NAME));
  EXPECT_EQ(L"MJPG", Text(dialog, IDC_FORMAT_NAME));
  EXPECT_EQ(L"1280 x 720", Text(dialog, IDC_OUTPUT_SIZE));
  // Record 3 starts at its shortest interval, 333333, shown as 30.000.
  EXPECT_EQ(L"30.000", Text(dialog, IDC_FRAME_RATE)) << "the shortest interval";
  // The page is dirty right after activation, so OK applies even without a change.
  EXPECT_EQ(S_OK, frame->Page(0)->IsPageDirty());
}

TEST_F(PinPageTest, ApplyGivesTheChosenFormatAndIntervalToThePin) {
  // The pin starts on YUY2 640 x 480, record 2, so the choices below are real changes.
  pin.current = 2;
  HWND dialog = ShowPage();
  ASSERT_NE(nullptr, dialog);
  // MJPG and then its first size, 1280 x 720, which is record 3.
  Select(dialog, IDC_FORMAT_NAME, 1);
  Select(dialog, IDC_OUTPUT_SIZE, 0);
  ASSERT_EQ(L"1280 x 720", Text(dialog, IDC_OUTPUT_SIZE));
  // After one step up, Apply sends 1000000, the longest interval record 3 carries.
  SpinUp(dialog);
  EXPECT_EQ(1, frame->Apply());
  // The index is the record's place in the pin's whole list, placeholders included.
  EXPECT_EQ((std::vector<std::pair<size_t, int64_t>>{{3, 1000000}}), env.intervals);
  EXPECT_EQ(std::vector<int32_t>{3}, pin.selected);
}

TEST_F(PinPageTest, OkWithoutChangesSelectsTheShownFormatAtItsShortestInterval) {
  ShowPage();
  EXPECT_EQ(1, frame->Apply());
  EXPECT_EQ((std::vector<std::pair<size_t, int64_t>>{{3, 333333}}), env.intervals);
  EXPECT_EQ(std::vector<int32_t>{3}, pin.selected);
}

TEST_F(PinPageTest, ApplyAfterATabSwitchUsesTheChoiceTakenWhenThePageWent) {
  // A second tab over the same pin, so Show(1) deactivates the pin page and destroys its dialog
  // before Apply.
  ASSERT_EQ(S_OK, frame->Add(&CProcAmpPropertyPage::CreateInstance, static_cast<IPinSettings*>(&pin)));
  HWND dialog = ShowPage();
  ASSERT_NE(nullptr, dialog);
  Select(dialog, IDC_FORMAT_NAME, 0);
  ASSERT_HRESULT_SUCCEEDED(frame->Show(1));
  frame->Apply();
  // Apply uses YUY2, record 2, at its shortest interval: the choice kept when the page went.
  EXPECT_EQ((std::vector<std::pair<size_t, int64_t>>{{2, 333333}}), env.intervals);
  EXPECT_EQ(std::vector<int32_t>{2}, pin.selected);
}

TEST_F(PinPageTest, AChoiceNoFormatCarriesChangesNothing) {
  ShowPage();
  // The camera's list changed under the dialog: the shown format is gone.
  pin.formats.erase(pin.formats.begin() + 3);
  pin.current = 2;
  frame->Apply();
  EXPECT_TRUE(env.intervals.empty()) << "no interval from a placeholder";
  EXPECT_TRUE(pin.selected.empty());
}

TEST_F(PinPageTest, AnObjectWithoutPinSettingsIsRefusedAndTheLibraryFreedAtClose) {
  // A property page object, which offers no IPinSettings.
  IUnknown* notAPin = frame->Page(0);  // any object without the interface
  PageFrame second;
  // Add passes on the page's refusal, and the frame keeps no page from it.
  EXPECT_EQ(E_NOINTERFACE, second.Add(&CPinPropertyPage::CreateInstance, notAPin));
  EXPECT_EQ(0u, second.Count());
  ShowPage();
  EXPECT_NE(nullptr, GetModuleHandleW(L"QELPropertyPage.dll"));
  frame->Close();
  EXPECT_EQ(nullptr, GetModuleHandleW(L"QELPropertyPage.dll"));
  // Every reference the page took on the pin was released by Close.
  EXPECT_EQ(1, pin.refs) << "the page let the pin go";
}

}  // namespace
}  // namespace tandro::test

// The property page base: page info from its dialog, object connection, activation, dirty state
// reported to the frame's site, and Apply.
#include "property_page.h"

#include "com_unknown.h"

#include <gtest/gtest.h>

#include <new>

namespace qel::dshow::test {
namespace {

// Must match the dialog resource and its edit control linked into the test executable, since the
// page loads the dialog from GetModuleHandleW(nullptr).
constexpr int kDialog = 101;
constexpr int kEdit = 1001;

// Records each callback so tests can check when the base class calls it.
class TestPage final : public PropertyPageBase {
 public:
  TestPage() : PropertyPageBase(nullptr, GetModuleHandleW(nullptr), kDialog, L"Test Page") {}
  HRESULT OnConnect(IUnknown* u) override {
    connected = u;
    return S_OK;
  }
  HRESULT OnDisconnect() override {
    connected = nullptr;
    ++disconnects;
    if (disconnectCounter) ++*disconnectCounter;
    return S_OK;
  }
  HRESULT OnActivate() override {
    SetDlgItemTextW(Window(), kEdit, L"42");
    return S_OK;
  }
  HRESULT OnApplyChanges() override {
    wchar_t buf[16] = {};
    GetDlgItemTextW(Window(), kEdit, buf, 16);
    applied = buf;
    return S_OK;
  }
  // An EN_CHANGE from the edit control marks the page dirty, but only once Window() is set.
  INT_PTR OnReceiveMessage(HWND, UINT msg, WPARAM wp, LPARAM) override {
    if (msg == WM_COMMAND && LOWORD(wp) == kEdit && HIWORD(wp) == EN_CHANGE && Window()) {
      SetDirty();
      return TRUE;
    }
    return FALSE;
  }
  IUnknown* connected = nullptr;
  int disconnects = 0;
  int* disconnectCounter = nullptr;  // outlives the page
  std::wstring applied;
};

// Records the last status flags the page reports; the other site methods are stubs.
class Site final : public ScopedComObject<IPropertyPageSite> {
 public:
  STDMETHODIMP OnStatusChange(DWORD flags) override {
    lastStatus = flags;
    return S_OK;
  }
  STDMETHODIMP GetLocaleID(LCID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
  DWORD lastStatus = 0;
};

// Steps through the page's life in order: info, site, objects, activation, edit, apply,
// deactivation, disconnect and release of the site.
TEST(PropertyPage, InfoConnectActivateDirtyApply) {
  auto* page = new (std::nothrow) TestPage();
  ASSERT_NE(nullptr, page);
  IPropertyPage* pp = nullptr;
  ASSERT_HRESULT_SUCCEEDED(page->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&pp)));

  PROPPAGEINFO info = {};
  ASSERT_HRESULT_SUCCEEDED(pp->GetPageInfo(&info));
  EXPECT_STREQ(L"Test Page", info.pszTitle);
  EXPECT_GT(info.size.cx, 0);
  EXPECT_GT(info.size.cy, 0);
  // The title is allocated with the COM task allocator and belongs to the caller.
  CoTaskMemFree(info.pszTitle);

  Site site;
  ASSERT_HRESULT_SUCCEEDED(pp->SetPageSite(&site));
  EXPECT_EQ(E_UNEXPECTED, pp->SetPageSite(&site));
  IUnknown* object = &site;  // any object will do
  ASSERT_HRESULT_SUCCEEDED(pp->SetObjects(1, &object));
  EXPECT_EQ(object, page->connected);
  EXPECT_EQ(S_FALSE, pp->IsPageDirty());

  HWND parent = CreateWindowExW(0, L"STATIC", L"frame", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, parent);
  RECT r = {0, 0, 300, 100};
  ASSERT_HRESULT_SUCCEEDED(pp->Activate(parent, &r, FALSE));
  ASSERT_NE(nullptr, page->Window());
  EXPECT_EQ(parent, GetParent(page->Window()));
  // A second Activate while active is refused; so are a second SetPageSite and a second
  // Deactivate.
  EXPECT_EQ(E_UNEXPECTED, pp->Activate(parent, &r, FALSE));

  SetDlgItemTextW(page->Window(), kEdit, L"7");  // EN_CHANGE marks the page dirty
  EXPECT_EQ(S_OK, pp->IsPageDirty());
  EXPECT_EQ(static_cast<DWORD>(PROPPAGESTATUS_DIRTY), site.lastStatus);
  ASSERT_HRESULT_SUCCEEDED(pp->Apply());
  EXPECT_EQ(L"7", page->applied);
  EXPECT_EQ(S_FALSE, pp->IsPageDirty());

  ASSERT_HRESULT_SUCCEEDED(pp->Deactivate());
  EXPECT_EQ(nullptr, page->Window());
  EXPECT_EQ(E_UNEXPECTED, pp->Deactivate());
  ASSERT_HRESULT_SUCCEEDED(pp->SetObjects(0, nullptr));
  EXPECT_EQ(nullptr, page->connected);
  EXPECT_EQ(1, page->disconnects);
  // With no objects connected, Apply refuses with E_UNEXPECTED.
  EXPECT_EQ(E_UNEXPECTED, pp->Apply());  // nothing to apply to
  ASSERT_HRESULT_SUCCEEDED(pp->SetPageSite(nullptr));
  EXPECT_EQ(1, site.Refs());  // the page let the site go
  pp->Release();
  DestroyWindow(parent);
}

}  // namespace
}  // namespace qel::dshow::test

namespace qel::dshow::test {
namespace {

// Releasing the last reference while the page is active and connected must destroy its window and
// call OnDisconnect once.
TEST(PropertyPage, LastReleaseDeactivatesAndDisconnectsAPageStillInUse) {
  int disconnects = 0;
  {
    auto* page = new (std::nothrow) TestPage();
    ASSERT_NE(nullptr, page);
    IPropertyPage* pp = nullptr;
    ASSERT_HRESULT_SUCCEEDED(
        page->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&pp)));
    Site site;
    IUnknown* object = &site;
    ASSERT_HRESULT_SUCCEEDED(pp->SetObjects(1, &object));
    HWND parent = CreateWindowExW(0, L"STATIC", L"frame", WS_POPUP, 0, 0, 400, 300, nullptr,
                                  nullptr, nullptr, nullptr);
    RECT r = {0, 0, 300, 100};
    ASSERT_HRESULT_SUCCEEDED(pp->Activate(parent, &r, FALSE));
    HWND window = page->Window();
    // The counter lives outside the page, so it can still be read after the page has been
    // destroyed.
    page->disconnectCounter = &disconnects;
    pp->Release();  // a frame that never called SetObjects(0, ...)
    EXPECT_FALSE(IsWindow(window)) << "the page window went with the page";
    DestroyWindow(parent);
  }
  EXPECT_EQ(1, disconnects);
}

}  // namespace
}  // namespace qel::dshow::test

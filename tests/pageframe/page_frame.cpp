#include "page_frame.h"

#include "com_object.h"

namespace qel::pageframe {

class PageFrame::Site final : public IPropertyPageSite {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
      *ppv = static_cast<IPropertyPageSite*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Owned by the frame; the pages' references only count.
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
  STDMETHODIMP OnStatusChange(DWORD flags) override {
    if (flags & PROPPAGESTATUS_DIRTY) ++dirtyReports;
    return S_OK;
  }
  STDMETHODIMP GetLocaleID(LCID* lcid) override {
    if (!lcid) return E_POINTER;
    *lcid = GetUserDefaultLCID();
    return S_OK;
  }
  STDMETHODIMP GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
  LONG refs = 1;
  int dirtyReports = 0;
};

PageFrame::PageFrame() : site_(new Site) {
  window_ = CreateWindowExW(0, L"STATIC", L"Properties", WS_POPUP | WS_VISIBLE, 0, 0, 640, 520,
                            nullptr, nullptr, nullptr, nullptr);
}

PageFrame::~PageFrame() {
  Close();
  if (window_) DestroyWindow(window_);
  delete site_;
}

HRESULT PageFrame::Add(qel::dshow::CreateInstanceFn create, IUnknown* object) {
  HRESULT hr = S_OK;
  qel::dshow::UnknownBase* made = create(nullptr, &hr);
  if (!made) return FAILED(hr) ? hr : E_FAIL;
  qel::dshow::ComPtr<IPropertyPage> page;
  made->NonDelegatingAddRef();
  hr = made->NonDelegatingQueryInterface(IID_IPropertyPage, page.PutVoid());
  made->NonDelegatingRelease();
  if (FAILED(hr)) return hr;
  return Join(page, object);
}

HRESULT PageFrame::Add(REFCLSID clsid, IUnknown* object) {
  qel::dshow::ComPtr<IPropertyPage> page;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                page.PutVoid());
  if (FAILED(hr)) return hr;
  return Join(page, object);
}

HRESULT PageFrame::Join(const qel::dshow::ComPtr<IPropertyPage>& page, IUnknown* object) {
  page->SetPageSite(site_);
  HRESULT hr = page->SetObjects(1, &object);
  if (FAILED(hr)) {
    page->SetPageSite(nullptr);
    return hr;
  }
  pages_.push_back(page);
  return hr;
}

HRESULT PageFrame::Show(size_t i) {
  if (shown_ >= 0) pages_[static_cast<size_t>(shown_)]->Deactivate();
  shown_ = -1;
  RECT r = {8, 8, 632, 480};
  HRESULT hr = pages_[i]->Activate(window_, &r, FALSE);
  if (SUCCEEDED(hr)) shown_ = static_cast<int>(i);
  PumpMessages();
  return hr;
}

HWND PageFrame::PageWindow() const {
  if (shown_ < 0) return nullptr;
  return GetWindow(window_, GW_CHILD);
}

std::wstring PageFrame::Title(size_t i) const {
  PROPPAGEINFO info = {};
  info.cb = sizeof(info);
  if (FAILED(pages_[i]->GetPageInfo(&info))) return {};
  std::wstring title = info.pszTitle ? info.pszTitle : L"";
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszDocString);
  CoTaskMemFree(info.pszHelpFile);
  return title;
}

HWND PageFrame::Control(int id) const {
  HWND page = PageWindow();
  if (!page) return nullptr;
  struct Search {
    int id;
    HWND found;
    // A stdcall function, which a lambda is not on i686.
    static BOOL CALLBACK Visit(HWND h, LPARAM lp) {
      auto* s = reinterpret_cast<Search*>(lp);
      if (GetDlgCtrlID(h) != s->id) return TRUE;
      s->found = h;
      return FALSE;
    }
  } search = {id, nullptr};
  // EnumChildWindows walks every descendant, so a control of an embedded dialog is found too.
  EnumChildWindows(page, &Search::Visit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

int PageFrame::Apply() {
  int applied = 0;
  for (auto& page : pages_) {
    if (page->IsPageDirty() == S_OK) {
      page->Apply();
      ++applied;
    }
  }
  return applied;
}

void PageFrame::Close() {
  if (shown_ >= 0) pages_[static_cast<size_t>(shown_)]->Deactivate();
  shown_ = -1;
  for (auto& page : pages_) {
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
  }
  pages_.clear();
  PumpMessages();
}

int PageFrame::DirtyReports() const { return site_->dirtyReports; }

void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace qel::pageframe

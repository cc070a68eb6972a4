/*
 * Hosts IPropertyPage objects as a property frame would, in a visible popup STATIC window, with a
 * Site object as their page site. Add makes a page, either through a creation function or through
 * CoCreateInstance. Join then hands it the site and one object, and keeps the page only if
 * SetObjects succeeds. Show deactivates the previous page, grows the window to PageArea plus a
 * margin and activates the chosen page there, tracking it in shown_. Close releases everything in
 * reverse. The free functions inspect a page's windows with EnumChildWindows, passing a search
 * struct through the LPARAM and filling it from a CALLBACK.
 */
#include "page_frame.h"

#include "com_object.h"

#include <algorithm>

namespace qel::pageframe {

// The site answers only IUnknown and IPropertyPageSite. Its one piece of state is the count of
// dirty reports that DirtyReports exposes.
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
  // Release never deletes; the frame's destructor deletes the site after Close has taken it back
  // from every page.
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
  STDMETHODIMP OnStatusChange(DWORD flags) override {
    // Counted once per call that carries the dirty flag, whatever other flags come with it.
    if (flags & PROPPAGESTATUS_DIRTY) ++dirtyReports;
    return S_OK;
  }
  STDMETHODIMP GetLocaleID(LCID* lcid) override {
    if (!lcid) return E_POINTER;
    *lcid = GetUserDefaultLCID();
    return S_OK;
  }
  // Pages get no container; keyboard accelerators are never handled, so S_FALSE lets the page
  // handle them itself.
  STDMETHODIMP GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
  LONG refs = 1;
  int dirtyReports = 0;
};

PageFrame::PageFrame() : site_(new Site) {
  // No parent and no class of its own: a plain STATIC popup is enough to parent the pages'
  // windows.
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
  // A null result reports the creation function's HRESULT, or E_FAIL when that HRESULT claims
  // success.
  qel::dshow::UnknownBase* made = create(nullptr, &hr);
  if (!made) return FAILED(hr) ? hr : E_FAIL;
  qel::dshow::ComPtr<IPropertyPage> page;
  // The query is made under a reference taken here and dropped after, so what stays is the
  // reference that page holds.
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
  // The site is set before SetObjects, as a frame does.
  page->SetPageSite(site_);
  HRESULT hr = page->SetObjects(1, &object);
  if (FAILED(hr)) {
    // A rejected page loses the site again and is never added to pages_.
    page->SetPageSite(nullptr);
    return hr;
  }
  pages_.push_back(page);
  return hr;
}

namespace {
constexpr int kMargin = 8;
}

SIZE PageFrame::PageSize(size_t i) const {
  PROPPAGEINFO info = {};
  info.cb = sizeof(info);
  // GetPageInfo fills the three strings with task memory, so they are freed here even though only
  // the size is used.
  if (FAILED(pages_[i]->GetPageInfo(&info))) return SIZE{0, 0};
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszDocString);
  CoTaskMemFree(info.pszHelpFile);
  return info.size;
}

RECT PageFrame::PageArea() const {
  SIZE area = {0, 0};
  for (size_t i = 0; i < pages_.size(); ++i) {
    const SIZE s = PageSize(i);
    area.cx = (std::max)(area.cx, s.cx);
    area.cy = (std::max)(area.cy, s.cy);
  }
  // Example: pages of 300x200 and 250x240 give {8, 8, 308, 248}; no pages give {8, 8, 8, 8}.
  return RECT{kMargin, kMargin, kMargin + area.cx, kMargin + area.cy};
}

HRESULT PageFrame::Show(size_t i) {
  if (shown_ >= 0) pages_[static_cast<size_t>(shown_)]->Deactivate();
  // Cleared before activating, so a failed Activate leaves no page counted as shown.
  shown_ = -1;
  const RECT r = PageArea();
  // The frame grows to hold the area, as a frame sized from its pages does.
  SetWindowPos(window_, nullptr, 0, 0, r.right + kMargin, r.bottom + kMargin,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  HRESULT hr = pages_[i]->Activate(window_, &r, FALSE);
  if (SUCCEEDED(hr)) shown_ = static_cast<int>(i);
  // Runs the messages the page's window creation and layout queued, before the caller looks at it.
  PumpMessages();
  return hr;
}

HWND PageFrame::PageWindow() const {
  if (shown_ < 0) return nullptr;
  // The frame window's first child in z-order is taken as the page's window.
  return GetWindow(window_, GW_CHILD);
}

std::wstring PageFrame::Title(size_t i) const {
  PROPPAGEINFO info = {};
  info.cb = sizeof(info);
  if (FAILED(pages_[i]->GetPageInfo(&info))) return {};
  // A page that gives no title yields an empty string.
  std::wstring title = info.pszTitle ? info.pszTitle : L"";
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszDocString);
  CoTaskMemFree(info.pszHelpFile);
  return title;
}

namespace {

struct ControlSearch {
  int id;
  HWND found;
};

BOOL CALLBACK MatchControl(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<ControlSearch*>(lp);
  if (GetDlgCtrlID(h) != s->id) return TRUE;
  s->found = h;
  // FALSE ends the enumeration at the first control with the id.
  return FALSE;
}

}  // namespace

HWND PageFrame::Control(int id) const {
  HWND page = PageWindow();
  if (!page) return nullptr;
  ControlSearch search = {id, nullptr};
  // EnumChildWindows walks every descendant, so a control of an embedded dialog is found too.
  EnumChildWindows(page, MatchControl, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<std::wstring> PageFrame::ControlsOutsideShownPage() const {
  HWND page = PageWindow();
  if (!page) return {L"no page shown"};
  // What the frame shows: the page's own size, of the page window as the page sized it.
  const SIZE size = PageSize(static_cast<size_t>(shown_));
  // Example: an own size of 300x200 in a 280x220 client area leaves {0, 0, 280, 200} to check
  // against.
  RECT shown = {0, 0, size.cx, size.cy}, window = {};
  GetClientRect(page, &window);
  IntersectRect(&shown, &shown, &window);
  return ControlsOutside(page, shown);
}

namespace {

struct OutsideSearch {
  HWND page;
  RECT area;
  std::vector<std::wstring> found;
  int checked;
};

BOOL CALLBACK NoteOutside(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<OutsideSearch*>(lp);
  // A hidden window shows nothing, wherever it lies.
  if (!IsWindowVisible(h)) return TRUE;
  ++s->checked;
  RECT r;
  GetWindowRect(h, &r);
  // Converts the screen rectangle into the page's client coordinates, the same coordinates as the
  // area.
  MapWindowPoints(nullptr, s->page, reinterpret_cast<POINT*>(&r), 2);
  // A control counts as inside only when all four edges lie within the area; touching its edge is
  // still inside.
  if (r.left >= s->area.left && r.top >= s->area.top && r.right <= s->area.right &&
      r.bottom <= s->area.bottom)
    return TRUE;
  wchar_t text[128] = {};
  // The window may belong to a thread that waits in a modal loop: never wait on it for long.
  SendMessageTimeoutW(h, WM_GETTEXT, 128, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                      nullptr);
  // Example line: 1001 "OK" at 10,190-90,214 for a control whose text is OK.
  s->found.push_back(std::to_wstring(GetDlgCtrlID(h)) + L" \"" + text + L"\" at " +
                     std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L"-" +
                     std::to_wstring(r.right) + L"," + std::to_wstring(r.bottom));
  return TRUE;
}

}  // namespace

std::vector<std::wstring> ControlsOutside(HWND page, SIZE size, int* checked) {
  return ControlsOutside(page, RECT{0, 0, size.cx, size.cy}, checked);
}

std::vector<std::wstring> ControlsOutside(HWND page, const RECT& area, int* checked) {
  OutsideSearch search = {page, area, {}, 0};
  EnumChildWindows(page, NoteOutside, reinterpret_cast<LPARAM>(&search));
  if (checked) *checked = search.checked;
  return search.found;
}

namespace {

struct LowestSearch {
  RECT best;
  bool any;
};

BOOL CALLBACK NoteLowest(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<LowestSearch*>(lp);
  wchar_t cls[32] = {};
  GetClassNameW(h, cls, 32);
  // Dialogs are skipped because they hold other controls; their children are still visited, since
  // EnumChildWindows reaches every depth.
  if (!IsWindowVisible(h) || _wcsicmp(cls, L"#32770") == 0) return TRUE;
  if (_wcsicmp(cls, L"Static") == 0 && GetWindowTextLengthW(h) == 0) return TRUE;
  RECT r;
  GetWindowRect(h, &r);
  // A strictly greater bottom replaces the best, so among equal bottoms the first one found is
  // kept. The rectangle stays in screen coordinates.
  if (!s->any || r.bottom > s->best.bottom) s->best = r;
  s->any = true;
  return TRUE;
}

}  // namespace

bool LowestDrawingControl(HWND page, RECT* found) {
  LowestSearch search = {{}, false};
  EnumChildWindows(page, NoteLowest, reinterpret_cast<LPARAM>(&search));
  *found = search.best;
  return search.any;
}

int PageFrame::Apply() {
  int applied = 0;
  for (auto& page : pages_) {
    // Only an IsPageDirty of exactly S_OK counts. Every page counted has had Apply called on it,
    // whatever that call returns.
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
    // Each page gives up its object before its site, and only after the shown page has been
    // deactivated.
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
  }
  pages_.clear();
  // Lets the pages' windows finish going away while the frame's thread is still pumping.
  PumpMessages();
}

int PageFrame::DirtyReports() const { return site_->dirtyReports; }

void PumpMessages() {
  MSG msg;
  // Drains only what is already queued for this thread, then returns without waiting.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace qel::pageframe

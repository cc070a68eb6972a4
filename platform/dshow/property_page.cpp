/*
 * Runs a derived page's dialog as an IPropertyPage. SetObjects connects the page to the first
 * object it is given. Activate creates the dialog with the page as its creation parameter, so that
 * DialogProc can route messages to OnReceiveMessage. Apply hands pending changes to
 * OnApplyChanges. The hwnd_, connected_ and dirty_ flags keep each hook from running out of turn.
 */
#include "property_page.h"

namespace qel::dshow {

PropertyPageBase::PropertyPageBase(IUnknown* outer, HMODULE module, int dialogId, std::wstring title)
    : UnknownBase(outer), module_(module), dialogId_(dialogId), title_(std::move(title)) {}

PropertyPageBase::~PropertyPageBase() {
  if (hwnd_) DestroyWindow(hwnd_);
}

HRESULT STDMETHODCALLTYPE PropertyPageBase::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
  return UnknownBase::NonDelegatingQueryInterface(riid, ppv);
}

ULONG STDMETHODCALLTYPE PropertyPageBase::NonDelegatingRelease() {
  if (refs_.load() == 1) {
    // Kept alive across the hooks, which may take and drop references to the page.
    if (hwnd_) Deactivate();
    if (connected_) {
      connected_ = false;
      OnDisconnect();
    }
  }
  return UnknownBase::NonDelegatingRelease();
}

INT_PTR CALLBACK PropertyPageBase::DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  PropertyPageBase* self;
  if (msg == WM_INITDIALOG) {
    self = reinterpret_cast<PropertyPageBase*>(lp);
    // Later messages find the page through DWLP_USER; messages sent before WM_INITDIALOG, and
    // those of the measuring dialog made with a zero parameter, reach no page and return FALSE.
    SetWindowLongPtrW(hwnd, DWLP_USER, lp);
    if (self) self->hwnd_ = hwnd;
  } else {
    self = reinterpret_cast<PropertyPageBase*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  }
  if (!self) return FALSE;
  INT_PTR r = self->OnReceiveMessage(hwnd, msg, wp, lp);
  // TRUE from WM_INITDIALOG lets the dialog manager set the default focus.
  return msg == WM_INITDIALOG ? TRUE : r;
}

STDMETHODIMP PropertyPageBase::SetPageSite(IPropertyPageSite* site) {
  // The frame sets a site once and clears it once.
  if (site && site_) return E_UNEXPECTED;
  // The ComPtr takes its own reference to site, and a null site releases the old one.
  site_ = ComPtr<IPropertyPageSite>(site);
  return S_OK;
}

STDMETHODIMP PropertyPageBase::Activate(HWND parent, LPCRECT rect, BOOL) {
  if (hwnd_) return E_UNEXPECTED;
  HWND h = CreateDialogParamW(module_, MAKEINTRESOURCEW(dialogId_), parent, DialogProc,
                              reinterpret_cast<LPARAM>(this));
  if (!h) return HRESULT_FROM_WIN32(GetLastError());
  hwnd_ = h;
  HRESULT hr = OnActivate();
  // The window is placed and shown whatever OnActivate returned; that result is what Activate
  // returns.
  if (rect) Move(rect);
  Show(SW_SHOWNORMAL);
  return hr;
}

STDMETHODIMP PropertyPageBase::Deactivate() {
  if (!hwnd_) return E_UNEXPECTED;
  OnDeactivate();
  DestroyWindow(hwnd_);
  hwnd_ = nullptr;
  return S_OK;
}

STDMETHODIMP PropertyPageBase::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  ZeroMemory(info, sizeof(*info));
  info->cb = sizeof(*info);
  // The title bytes include the terminator; the frame frees the string with CoTaskMemFree.
  size_t bytes = (title_.size() + 1) * sizeof(wchar_t);
  info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!info->pszTitle) return E_OUTOFMEMORY;
  memcpy(info->pszTitle, title_.c_str(), bytes);
  // The page's size is its dialog's, measured on a hidden instance.
  HWND h = CreateDialogParamW(module_, MAKEINTRESOURCEW(dialogId_), GetDesktopWindow(),
                              DialogProc, 0);
  // If the dialog cannot be created, the size stays zero from ZeroMemory.
  if (h) {
    RECT r;
    GetWindowRect(h, &r);
    info->size.cx = r.right - r.left;
    info->size.cy = r.bottom - r.top;
    DestroyWindow(h);
  }
  return S_OK;
}

STDMETHODIMP PropertyPageBase::SetObjects(ULONG n, IUnknown** objects) {
  if (n == 0) {
    if (connected_) OnDisconnect();
    connected_ = false;
    return S_OK;
  }
  // Only the first object is used.
  if (!objects || !objects[0]) return E_POINTER;
  if (connected_) OnDisconnect();
  HRESULT hr = OnConnect(objects[0]);
  // A failed OnConnect leaves the page disconnected.
  connected_ = SUCCEEDED(hr);
  return hr;
}

STDMETHODIMP PropertyPageBase::Show(UINT cmd) {
  if (!hwnd_) return E_UNEXPECTED;
  ShowWindow(hwnd_, static_cast<int>(cmd));
  InvalidateRect(hwnd_, nullptr, TRUE);
  return S_OK;
}

STDMETHODIMP PropertyPageBase::Move(LPCRECT rect) {
  if (!rect) return E_POINTER;
  if (!hwnd_) return E_UNEXPECTED;
  MoveWindow(hwnd_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
  return S_OK;
}

STDMETHODIMP PropertyPageBase::IsPageDirty() { return dirty_ ? S_OK : S_FALSE; }

STDMETHODIMP PropertyPageBase::Apply() {
  if (!connected_) return E_UNEXPECTED;
  if (!dirty_) return S_OK;
  HRESULT hr = OnApplyChanges();
  if (SUCCEEDED(hr)) dirty_ = false;
  return hr;
}

STDMETHODIMP PropertyPageBase::TranslateAccelerator(MSG* msg) {
  if (!msg) return E_POINTER;
  // IsDialogMessageW gives the page's controls their keyboard navigation, such as Tab.
  return (hwnd_ && IsDialogMessageW(hwnd_, msg)) ? S_OK : S_FALSE;
}

void PropertyPageBase::SetDirty() {
  dirty_ = true;
  if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

}  // namespace qel::dshow

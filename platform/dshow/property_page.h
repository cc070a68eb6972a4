// A property page base: IPropertyPage over a dialog resource of the module. Derived pages handle
// the objects they are given, the dialog's messages and Apply.
#pragma once

#include "com_object.h"
#include "com_ptr.h"

#include <ocidl.h>

#include <string>

namespace qel::dshow {

class PropertyPageBase : public UnknownBase, public IPropertyPage {
 public:
  // dialogId: the page's dialog template in module; title: the page's tab text.
  PropertyPageBase(IUnknown* outer, HMODULE module, int dialogId, std::wstring title);
  ~PropertyPageBase() override;
  QEL_DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // The last release disconnects a page that is still connected (a frame that never called
  // SetObjects(0, ...)), while the derived page still exists to run OnDisconnect.
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

  // Hooks for the derived page. SetObjects with an object connects (disconnecting a page that was
  // connected first); SetObjects with none, and the last release, disconnect. Activate creates the
  // page window and then calls OnActivate; Deactivate calls OnDeactivate and destroys the window.
  // Apply calls OnApplyChanges only while the page is dirty, and clears the flag when it succeeds.
  virtual HRESULT OnConnect(IUnknown*) { return S_OK; }
  virtual HRESULT OnDisconnect() { return S_OK; }
  virtual HRESULT OnActivate() { return S_OK; }
  virtual HRESULT OnDeactivate() { return S_OK; }
  virtual HRESULT OnApplyChanges() { return S_OK; }
  // A dialog message; return TRUE when handled.
  virtual INT_PTR OnReceiveMessage(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

  // IPropertyPage
  STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  STDMETHODIMP Deactivate() override;
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
  STDMETHODIMP SetObjects(ULONG n, IUnknown** objects) override;
  STDMETHODIMP Show(UINT cmd) override;
  STDMETHODIMP Move(LPCRECT rect) override;
  STDMETHODIMP IsPageDirty() override;
  STDMETHODIMP Apply() override;
  STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(MSG* msg) override;

  HWND Window() const { return hwnd_; }
  bool Dirty() const { return dirty_; }
  // Marks the page changed and tells the frame, which enables its Apply button.
  void SetDirty();

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  HMODULE module_;
  int dialogId_;
  std::wstring title_;
  ComPtr<IPropertyPageSite> site_;
  HWND hwnd_ = nullptr;
  bool dirty_ = false;
  bool connected_ = false;
};

}  // namespace qel::dshow

/*
 * Registers, while a CutPageClass object lives, a class factory under kCutPageClsid that makes
 * property pages whose window is bigger than, and placed lower than, the space the frame gives
 * them. GetPageInfo reports 300 by 200 pixels. Activate builds an empty child dialog and fills it
 * with buttons down to its bottom edge. Move then shifts the window down by half its height at its
 * full reported size. Deactivate destroys the window so that Activate can run again. The
 * constructor needs COM initialized, and the destructor revokes only a registration that
 * succeeded.
 */
#include "standin_page.h"

#include <ocidl.h>
#include <olectl.h>

#include <cstring>

#include "com_ptr.h"
#include "com_unknown.h"

namespace qel::pageframe {
namespace {

using qel::dshow::ComObject;
using qel::dshow::ComPtr;

// Serves both as the size reported to the frame and as the window's real size in Move.
constexpr SIZE kPageSize = {300, 200};  // pixels, as GetPageInfo tells them
constexpr wchar_t kTitle[] = L"Cut Page";

// An empty child dialog: no controls, no font of its own.
struct alignas(4) EmptyDialog {
  DLGTEMPLATE header;
  WORD menu, windowClass, title;
};

// Returning TRUE to WM_INITDIALOG lets the system set the default focus; every other message gets
// default handling.
INT_PTR CALLBACK NoDialogProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

class CutPage final : public ComObject<IPropertyPage> {
 public:
  STDMETHODIMP SetPageSite(IPropertyPageSite* site) override {
    site_ = ComPtr<IPropertyPageSite>(site);
    return S_OK;
  }
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override {
    // A second Activate without a Deactivate between them fails instead of making a second window.
    if (window_ || !rect) return E_UNEXPECTED;
    static const EmptyDialog kTemplate = {
        {WS_CHILD | DS_CONTROL, 0, 0, 0, 0, kPageSize.cx / 2, kPageSize.cy / 2}, 0, 0, 0};
    window_ = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &kTemplate.header, parent,
                                         NoDialogProc, 0);
    if (!window_) return HRESULT_FROM_WIN32(GetLastError());
    // Controls all over the page's own size, the lowest at its bottom edge.
    for (int y = 0; y + 24 <= kPageSize.cy; y += 44) {
      CreateWindowExW(0, L"BUTTON", L"Cut", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, y, 120, 24,
                      window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(100 + y)), nullptr,
                      nullptr);
    }
    // Sits at y = 176, on top of the last Cut button. Its id is 99, so it clashes with none of
    // theirs.
    CreateWindowExW(0, L"BUTTON", L"Lowest", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10,
                    kPageSize.cy - 24, 120, 24, window_, reinterpret_cast<HMENU>(99), nullptr,
                    nullptr);
    // The template's size is in dialog units, so Move sets the real pixel size and position.
    Move(rect);
    ShowWindow(window_, SW_SHOWNORMAL);
    return S_OK;
  }
  STDMETHODIMP Deactivate() override {
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
    if (!info) return E_POINTER;
    std::memset(info, 0, sizeof(*info));
    info->cb = sizeof(*info);
    // sizeof(kTitle) includes the terminator. The caller frees this with CoTaskMemFree.
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(kTitle)));
    if (!info->pszTitle) return E_OUTOFMEMORY;
    std::memcpy(info->pszTitle, kTitle, sizeof(kTitle));
    info->size = kPageSize;
    return S_OK;
  }
  STDMETHODIMP SetObjects(ULONG, IUnknown**) override { return S_OK; }
  STDMETHODIMP Show(UINT show) override {
    if (window_) ShowWindow(window_, show);
    return S_OK;
  }
  // Half a page lower than the frame put it: the page needs more of the frame than it gets.
  STDMETHODIMP Move(LPCRECT rect) override {
    if (!rect) return E_POINTER;
    // For a frame rectangle with top 10, the window spans 110 to 310 vertically.
    if (window_)
      MoveWindow(window_, rect->left, rect->top + kPageSize.cy / 2, kPageSize.cx, kPageSize.cy,
                 TRUE);
    return S_OK;
  }
  STDMETHODIMP IsPageDirty() override { return S_FALSE; }
  STDMETHODIMP Apply() override { return S_OK; }
  STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

 private:
  ComPtr<IPropertyPageSite> site_;
  HWND window_ = nullptr;
};

class CutPageFactory final : public ComObject<IClassFactory> {
 public:
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<CutPage> page = ComPtr<CutPage>::Attach(new CutPage);
    return page->QueryInterface(riid, ppv);
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

}  // namespace

CutPageClass::CutPageClass() {
  ComPtr<CutPageFactory> factory = ComPtr<CutPageFactory>::Attach(new CutPageFactory);
  // result_ is kept so that the destructor revokes only a registration that succeeded.
  result_ = CoRegisterClassObject(kCutPageClsid, static_cast<IClassFactory*>(factory.Get()),
                                  CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

CutPageClass::~CutPageClass() {
  if (SUCCEEDED(result_)) CoRevokeClassObject(cookie_);
}

}  // namespace qel::pageframe

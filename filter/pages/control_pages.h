// The filter's "Video Proc Amp" and "Camera Control" property pages. Neither has controls of its
// own: activation embeds the page library's dialog, whose callbacks change the camera at once, and
// disconnection stores the page's group of settings through the broker.
#pragma once

#include "com_ptr.h"
#include "page_environment.h"
#include "page_library.h"
#include "property_page.h"

namespace tandro {

class CControlPropertyPage : public qel::dshow::PropertyPageBase {
 public:
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

 protected:
  CControlPropertyPage(IUnknown* outer, int dialogId, UINT titleId, const wchar_t* fallbackTitle,
                       const IID& keptInterface, ControlGroup group);

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;

 private:
  const IID& keptInterface_;
  ControlGroup group_;
  // Kept only to be released: nothing in the system gives it.
  qel::dshow::ComPtr<IUnknown> kept_;
  PageLibrary library_;
};

class CProcAmpPropertyPage final : public CControlPropertyPage {
 public:
  static qel::dshow::UnknownBase* CreateInstance(IUnknown* outer, HRESULT* hr);
  explicit CProcAmpPropertyPage(IUnknown* outer);
};

class CCameraControlPropertyPage final : public CControlPropertyPage {
 public:
  static qel::dshow::UnknownBase* CreateInstance(IUnknown* outer, HRESULT* hr);
  explicit CCameraControlPropertyPage(IUnknown* outer);
};

}  // namespace tandro

// The capture pin's "Stream Format" page: the page library's capture-format dialog lists the
// camera's formats (name and size, two frame intervals each) and Apply hands the choice to the pin
// the page is connected to.
#pragma once

#include <string>

#include "com_ptr.h"
#include "custom_interfaces.h"
#include "page_library.h"
#include "property_page.h"

namespace tandro {

class CPinPropertyPage final : public qel::dshow::PropertyPageBase {
 public:
  static qel::dshow::UnknownBase* CreateInstance(IUnknown* outer, HRESULT* hr);
  explicit CPinPropertyPage(IUnknown* outer);
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // The user's choice in the dialog: a format name and size and the interval position (0: the
  // format's shortest interval, 1: its longest).
  struct Choice {
    std::wstring name;
    int32_t width = 0, height = 0;
    int32_t intervalIndex = 0;
    bool valid = false;
  };

 protected:
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  HRESULT OnApplyChanges() override;

 private:
  void ShowVideoCapturePinDialog(HWND parent);
  void ApplyVideoCapturePinDialog();
  Choice ReadChoice() const;

  qel::dshow::ComPtr<IPinSettings> pin_;
  PageLibrary library_;
  // Taken when the page is deactivated, for an Apply that comes after its dialog has gone.
  Choice cached_;
};

}  // namespace tandro

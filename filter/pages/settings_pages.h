// The filter's "Filter Settings", "Effect Settings" and "Snapshot Settings" pages, shown by their
// class identifiers. Each talks to the filter through one of its custom interfaces, kept from
// OnConnect to OnDisconnect; every change goes to the filter at once.
#pragma once

#include <cstdint>

#include "com_ptr.h"
#include "custom_interfaces.h"
#include "page_library.h"
#include "property_page.h"

namespace tandro {

// A page that needs interface I of its object (E_NOINTERFACE without it).
template <class I>
class CInterfacePage : public qel::dshow::PropertyPageBase {
 public:
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    return PropertyPageBase::NonDelegatingQueryInterface(riid, ppv);
  }

 protected:
  CInterfacePage(IUnknown* outer, int dialogId, std::wstring title, const IID& iid);
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  I* Object() const { return object_.Get(); }
  void ShowDeviceName(const std::wstring& name);

 private:
  const IID& iid_;
  qel::dshow::ComPtr<I> object_;
};

class CFilterPropertyPage final : public CInterfacePage<IFilterEffects> {
 public:
  static qel::dshow::UnknownBase* CreateInstance(IUnknown* outer, HRESULT* hr);
  explicit CFilterPropertyPage(IUnknown* outer);

 protected:
  HRESULT OnActivate() override;
  INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void EnableGainBars(bool enable);
  void OnScroll(HWND bar, int request, int thumb);
  uint8_t gains_[3] = {};  // red, green, blue: the bars' positions
};

class CEffectPropertyPage final : public CInterfacePage<IDeviceName> {
 public:
  static qel::dshow::UnknownBase* CreateInstance(IUnknown* outer, HRESULT* hr);
  explicit CEffectPropertyPage(IUnknown* outer);

 protected:
  HRESULT OnActivate() override;
  HRESULT OnDisconnect() override;

 private:
  PageLibrary library_;
};

class CSnapshotPropertyPage final : public CInterfacePage<ISnapshotControl> {
 public:
  static qel::dshow::UnknownBase* CreateInstance(IUnknown* outer, HRESULT* hr);
  explicit CSnapshotPropertyPage(IUnknown* outer);

 protected:
  HRESULT OnActivate() override;
  INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;
};

}  // namespace tandro

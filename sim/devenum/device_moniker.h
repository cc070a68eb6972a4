// Moniker of one listed video device, as Windows' device monikers behave: its property bag is the
// device's "Device Parameters" key, binding creates the filter named by the bag's CLSID and loads it
// with that bag, and its display name, "@device:pnp:<device path>", depends only on the key's name.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <string>

#include "com_unknown.h"
#include "module_state.h"
#include "video_device_keys.h"

namespace qel::simdevenum {

class DeviceMoniker final : public qel::dshow::ComObject<IMoniker> {
 public:
  explicit DeviceMoniker(const VideoInterfaceKey& key);
  // A device that is not a video interface (the simulated audio sources) names itself.
  DeviceMoniker(const VideoInterfaceKey& key, std::wstring displayName);

  const std::wstring& DisplayName() const { return m_displayName; }

  // IPersist / IPersistStream
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
  STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  // IMoniker
  STDMETHODIMP BindToObject(IBindCtx* ctx, IMoniker* left, REFIID riid, void** ppv) override;
  STDMETHODIMP BindToStorage(IBindCtx* ctx, IMoniker* left, REFIID riid, void** ppv) override;
  STDMETHODIMP Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** reduced) override;
  STDMETHODIMP ComposeWith(IMoniker*, BOOL, IMoniker** composite) override;
  STDMETHODIMP Enum(BOOL, IEnumMoniker** e) override;
  STDMETHODIMP IsEqual(IMoniker* other) override;
  STDMETHODIMP Hash(DWORD* hash) override;
  STDMETHODIMP IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
  STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override {
    return MK_E_UNAVAILABLE;
  }
  STDMETHODIMP Inverse(IMoniker** inverse) override;
  STDMETHODIMP CommonPrefixWith(IMoniker*, IMoniker** prefix) override;
  STDMETHODIMP RelativePathTo(IMoniker*, IMoniker** rel) override;
  STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override;
  STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker** out) override;
  STDMETHODIMP IsSystemMoniker(DWORD* kind) override;

 private:
  ~DeviceMoniker() override = default;
  // IMoniker's bases answer with the moniker itself.
  IUnknown* QueryMore(REFIID riid) override;
  VideoInterfaceKey m_key;
  std::wstring m_displayName;
  ModuleRef m_moduleRef;
};

inline constexpr wchar_t kPnpDisplayNamePrefix[] = L"@device:pnp:";

}  // namespace qel::simdevenum

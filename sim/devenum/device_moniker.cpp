/*
 * Implements the device moniker the enumerator hands out. Binding reads the CLSID string from a
 * property bag over the key's parameters and creates that class. If the object supports
 * IPersistPropertyBag, it is loaded from the same bag. BindToStorage hands out a new bag. Equality
 * and hashing both use the lower-cased display name, so monikers that differ only in case compare
 * equal and hash alike. The composite-related methods report a simple moniker.
 */
#include "device_moniker.h"

#include <oleauto.h>
#include <strmif.h>
#include <uuids.h>

#include <cwctype>
#include <utility>

#include "com_ptr.h"
#include "device_property_bag.h"

using qel::dshow::ComPtr;

namespace qel::simdevenum {
namespace {

std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

// Each call makes a new bag over the key's parameters, so nothing is cached between binds.
ComPtr<IPropertyBag> MakeBag(const VideoInterfaceKey& key) {
  return ComPtr<IPropertyBag>::Attach(new DevicePropertyBag(key.parameters));
}

}  // namespace

// Video devices take their display name from the key name alone: the pnp prefix followed by
// whatever DevicePathFromKeyName returns for it.
DeviceMoniker::DeviceMoniker(const VideoInterfaceKey& key)
    : m_key(key), m_displayName(kPnpDisplayNamePrefix + DevicePathFromKeyName(key.keyName)) {}

DeviceMoniker::DeviceMoniker(const VideoInterfaceKey& key, std::wstring displayName)
    : m_key(key), m_displayName(std::move(displayName)) {}

IUnknown* DeviceMoniker::QueryMore(REFIID riid) {
  // IPersist and IPersistStream are answered with the IMoniker pointer, since IMoniker derives
  // from both.
  if (riid == IID_IPersist || riid == IID_IPersistStream) return static_cast<IMoniker*>(this);
  return nullptr;
}

STDMETHODIMP DeviceMoniker::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_CDeviceMoniker;
  return S_OK;
}

STDMETHODIMP DeviceMoniker::BindToObject(IBindCtx*, IMoniker* left, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Only a standalone moniker binds; a left moniker is refused.
  if (left) return E_INVALIDARG;
  ComPtr<IPropertyBag> bag = MakeBag(m_key);
  VARIANT v;
  VariantInit(&v);
  // The read asks for a string, so the CLSID comes back as a BSTR that CLSIDFromString parses and
  // VariantClear then frees.
  V_VT(&v) = VT_BSTR;
  HRESULT hr = bag->Read(L"CLSID", &v, nullptr);
  if (FAILED(hr)) return hr;
  CLSID clsid;
  hr = CLSIDFromString(V_BSTR(&v), &clsid);
  VariantClear(&v);
  if (FAILED(hr)) return hr;

  ComPtr<IUnknown> object;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid());
  if (FAILED(hr)) return hr;
  // A capture filter learns which device it is from the bag, as with Windows' own monikers.
  ComPtr<IPersistPropertyBag> persist;
  if (SUCCEEDED(object.As(&persist))) {
    // A failed Load fails the bind, and the created object is released without being handed out.
    hr = persist->Load(bag.Get(), nullptr);
    if (FAILED(hr)) return hr;
  }
  return object->QueryInterface(riid, ppv);
}

STDMETHODIMP DeviceMoniker::BindToStorage(IBindCtx*, IMoniker* left, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (left) return E_INVALIDARG;
  // Any interface the new bag does not support fails here with the bag's own result.
  return MakeBag(m_key)->QueryInterface(riid, ppv);
}

STDMETHODIMP DeviceMoniker::Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** reduced) {
  if (!reduced) return E_POINTER;
  *reduced = this;
  AddRef();
  return MK_S_REDUCED_TO_SELF;
}

STDMETHODIMP DeviceMoniker::ComposeWith(IMoniker*, BOOL, IMoniker** composite) {
  if (composite) *composite = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP DeviceMoniker::Enum(BOOL, IEnumMoniker** e) {
  if (!e) return E_POINTER;
  *e = nullptr;  // not a composite: nothing to enumerate
  return S_OK;
}

STDMETHODIMP DeviceMoniker::IsEqual(IMoniker* other) {
  if (!other) return E_INVALIDARG;
  LPOLESTR name = nullptr;
  // A moniker whose display name cannot be read is treated as different rather than as an error.
  if (FAILED(other->GetDisplayName(nullptr, nullptr, &name)) || !name) return S_FALSE;
  bool same = Lower(name) == Lower(m_displayName);
  CoTaskMemFree(name);
  return same ? S_OK : S_FALSE;
}

STDMETHODIMP DeviceMoniker::Hash(DWORD* hash) {
  if (!hash) return E_POINTER;
  DWORD h = 2166136261u;  // FNV-1a over the lower-cased name, so equal monikers hash alike
  // An empty name leaves the hash at its starting value of 2166136261.
  for (wchar_t c : Lower(m_displayName)) h = (h ^ static_cast<DWORD>(c)) * 16777619u;
  *hash = h;
  return S_OK;
}

STDMETHODIMP DeviceMoniker::Inverse(IMoniker** inverse) {
  if (inverse) *inverse = nullptr;
  return MK_E_NOINVERSE;
}

STDMETHODIMP DeviceMoniker::CommonPrefixWith(IMoniker*, IMoniker** prefix) {
  if (prefix) *prefix = nullptr;
  return MK_E_NOPREFIX;
}

STDMETHODIMP DeviceMoniker::RelativePathTo(IMoniker*, IMoniker** rel) {
  if (rel) *rel = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP DeviceMoniker::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) {
  if (!name) return E_POINTER;
  // Copies the name with its terminator into CoTaskMemAlloc memory, which the caller frees.
  size_t bytes = (m_displayName.size() + 1) * sizeof(wchar_t);
  *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*name) return E_OUTOFMEMORY;
  memcpy(*name, m_displayName.c_str(), bytes);
  return S_OK;
}

STDMETHODIMP DeviceMoniker::ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*,
                                             IMoniker** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP DeviceMoniker::IsSystemMoniker(DWORD* kind) {
  if (!kind) return E_POINTER;
  *kind = MKSYS_NONE;
  return S_FALSE;
}

}  // namespace qel::simdevenum

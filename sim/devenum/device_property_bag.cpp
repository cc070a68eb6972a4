/*
 * Serves a device's property bag straight from the registry: each Read or Write opens the HKLM key
 * at m_path afresh, so nothing is cached between calls. Read fetches the raw value, maps it to its
 * natural variant with ValueToVariant, then converts it if the caller asked for another type.
 */
#include "device_property_bag.h"

#include <oleauto.h>

#include <vector>

#include "reg_key.h"

using qel::standin::RegKey;

namespace qel::simdevenum {
namespace {

// The registry value as the variant type Windows' bag gives for it.
HRESULT ValueToVariant(DWORD type, const std::vector<BYTE>& data, VARIANT* out) {
  // Integers keep their bits. A DWORD or QWORD whose stored size is wrong fails with E_FAIL, and
  // so does any other registry type.
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      const wchar_t* s = reinterpret_cast<const wchar_t*>(data.data());
      // A stored L"abc" with its terminator is 8 bytes, so n starts at 4 and the loop trims it to
      // 3; an odd trailing byte is dropped by the division.
      size_t n = data.size() / sizeof(wchar_t);
      while (n > 0 && s[n - 1] == L'\0') --n;  // the stored terminator, if any
      BSTR b = SysAllocStringLen(s, static_cast<UINT>(n));
      if (!b) return E_OUTOFMEMORY;
      V_VT(out) = VT_BSTR;
      V_BSTR(out) = b;
      return S_OK;
    }
    case REG_DWORD:
      if (data.size() != sizeof(DWORD)) return E_FAIL;
      V_VT(out) = VT_I4;
      V_I4(out) = *reinterpret_cast<const LONG*>(data.data());
      return S_OK;
    case REG_QWORD:
      if (data.size() != sizeof(LONGLONG)) return E_FAIL;
      V_VT(out) = VT_I8;
      V_I8(out) = *reinterpret_cast<const LONGLONG*>(data.data());
      return S_OK;
    case REG_BINARY: {
      SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(data.size()));
      if (!sa) return E_OUTOFMEMORY;
      void* p = nullptr;
      if (SUCCEEDED(SafeArrayAccessData(sa, &p))) {
        if (!data.empty()) memcpy(p, data.data(), data.size());
        SafeArrayUnaccessData(sa);
      }
      V_VT(out) = VT_ARRAY | VT_UI1;
      V_ARRAY(out) = sa;
      return S_OK;
    }
    default:
      return E_FAIL;
  }
}

}  // namespace

STDMETHODIMP DevicePropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
  if (!name || !value) return E_POINTER;
  RegKey key;
  LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_path.c_str(), 0, KEY_READ, key.Put());
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  DWORD type = 0, size = 0;
  // The first query learns only the size. The value can change between the two queries, so the
  // size from the second query is kept by the resize below.
  rc = RegQueryValueExW(key.Get(), name, nullptr, &type, nullptr, &size);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  std::vector<BYTE> data(size);
  rc = RegQueryValueExW(key.Get(), name, nullptr, &type, data.data(), &size);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  data.resize(size);

  VARIANT natural;
  VariantInit(&natural);
  HRESULT hr = ValueToVariant(type, data, &natural);
  if (FAILED(hr)) return hr;
  // A caller that asks for a type gets the value converted to it; VT_EMPTY takes it as stored.
  VARTYPE wanted = V_VT(value);
  if (wanted == VT_EMPTY || wanted == V_VT(&natural)) {
    // Frees whatever the caller left in value before the bag's result replaces it; the new BSTR or
    // array then belongs to the caller.
    VariantClear(value);
    *value = natural;
    return S_OK;
  }
  VARIANT converted;
  VariantInit(&converted);
  // A caller holding VT_I4 for a value stored as the string "42" gets 42; a string that does not
  // parse returns VariantChangeType's error and leaves value as it was.
  hr = VariantChangeType(&converted, &natural, 0, wanted);
  VariantClear(&natural);
  if (FAILED(hr)) return hr;
  VariantClear(value);
  *value = converted;
  return S_OK;
}

STDMETHODIMP DevicePropertyBag::Write(LPCOLESTR name, VARIANT* value) {
  if (!name || !value) return E_POINTER;
  RegKey key;
  LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_path.c_str(), 0, KEY_SET_VALUE, key.Put());
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  switch (V_VT(value)) {
    case VT_BSTR: {
      const wchar_t* s = V_BSTR(value) ? V_BSTR(value) : L"";
      // A null BSTR is written as the empty string: SysStringLen gives 0, so 2 bytes, the
      // terminator alone; "abc" gives 8.
      DWORD bytes = static_cast<DWORD>((SysStringLen(V_BSTR(value)) + 1) * sizeof(wchar_t));
      rc = RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(s), bytes);
      break;
    }
    case VT_I4: {
      // The bits are kept, so -1 is stored as 0xFFFFFFFF and reads back as -1.
      DWORD v = static_cast<DWORD>(V_I4(value));
      rc = RegSetValueExW(key.Get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v),
                          sizeof(v));
      break;
    }
    default:
      return E_INVALIDARG;
  }
  return HRESULT_FROM_WIN32(rc);
}

}  // namespace qel::simdevenum

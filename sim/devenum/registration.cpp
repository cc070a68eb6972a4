// Installing and removing the stand-in (regsvr32 simdevenum.dll, regsvr32 /u simdevenum.dll).
#include "registration.h"

#include <windows.h>
#include <olectl.h>

#include <vector>

#include "module_state.h"
#include "reg_key.h"

using namespace qel::simdevenum;

namespace qel::simdevenum {
namespace {

bool ReadString(HKEY key, const wchar_t* name, std::wstring* out) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // One character longer than the stored size and zero-filled, so a value stored without its
  // terminator still ends in a null.
  std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) !=
      ERROR_SUCCESS)
    return false;
  *out = buf.data();
  return true;
}

LONG WriteString(HKEY key, const wchar_t* name, const std::wstring& value) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

// Empty when the key cannot be opened or the value is missing or not a string.
std::wstring RememberedOriginalServer() {
  RegKey key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kDevEnumServerKey, 0, KEY_READ, key.Put()) != ERROR_SUCCESS)
    return {};
  std::wstring value;
  return ReadString(key.Get(), kOriginalServerValue, &value) ? value : std::wstring();
}

}  // namespace qel::simdevenum

extern "C" HRESULT WINAPI DllRegisterServer() {
  std::wstring own = OwnModulePath();
  if (own.empty()) return SELFREG_E_CLASS;
  RegKey key;
  LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, kDevEnumServerKey, 0, nullptr, 0,
                            KEY_READ | KEY_SET_VALUE, nullptr, key.Put(), nullptr);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  std::wstring current;
  // A null name reads the key's default value, the registered server path.
  bool hasCurrent = ReadString(key.Get(), nullptr, &current);
  // Installing twice, or over another copy of the stand-in, must not remember a stand-in as the
  // original; that copy's own remembered value is kept.
  std::wstring remembered;
  bool hasRemembered = ReadString(key.Get(), kOriginalServerValue, &remembered) &&
                       !remembered.empty() && !IsStandInPath(remembered);
  if (!hasCurrent || current.empty() || !IsStandInPath(current)) {
    rc = WriteString(key.Get(), kOriginalServerValue,
                     hasCurrent && !current.empty() ? current : SystemDevEnumPath());
  } else if (!hasRemembered) {
    rc = WriteString(key.Get(), kOriginalServerValue, SystemDevEnumPath());
  }
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  // With system32 devenum.dll registered, a first install remembers it and points the default
  // here; a second install finds itself current and keeps that remembered path.
  rc = WriteString(key.Get(), nullptr, own);
  if (rc == ERROR_SUCCESS) rc = WriteString(key.Get(), L"ThreadingModel", L"Both");
  return HRESULT_FROM_WIN32(rc);
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
  RegKey key;
  LONG rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, kDevEnumServerKey, 0, KEY_READ | KEY_SET_VALUE,
                          key.Put());
  // No key means nothing was installed, which counts as removed.
  if (rc == ERROR_FILE_NOT_FOUND) return S_OK;
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  std::wstring current, original;
  bool hasOriginal = ReadString(key.Get(), kOriginalServerValue, &original);
  // Only a key we took over is given back; someone else's server stays as it is.
  if (ReadString(key.Get(), nullptr, &current) && IsStandInPath(current)) {
    rc = WriteString(key.Get(), nullptr,
                     hasOriginal && !IsStandInPath(original) ? original : SystemDevEnumPath());
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  }
  // The remembered value goes whether or not the default was given back; a failed delete is
  // ignored.
  if (hasOriginal) RegDeleteValueW(key.Get(), kOriginalServerValue);
  return S_OK;
}

// The stand-in DLL's COM entry points. Registration takes the class's server key over and keeps
// the server it found beside it; removal gives that one back.
#include <windows.h>
#include <olectl.h>

#include "reg_key.h"
#include "standin_module.h"

using namespace qel::standin;

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid == kStandInServer.clsid) {
    IClassFactory* factory = NewStandInFactory();
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
  }
  GetClassObjectFn original = OriginalGetClassObject();
  return original ? original(clsid, riid, ppv) : CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return ModuleRefCount() == 0 ? S_OK : S_FALSE; }

extern "C" HRESULT WINAPI DllRegisterServer() {
  const std::wstring own = OwnModulePath();
  if (own.empty()) return SELFREG_E_CLASS;
  RegKey key;
  LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, kStandInServer.serverKey, 0, nullptr, 0,
                            KEY_READ | KEY_SET_VALUE, nullptr, key.Put(), nullptr);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  std::wstring current;
  const bool hasCurrent = ReadRegString(key.Get(), nullptr, &current) && !current.empty();
  // Installing twice, or over another copy of the stand-in, must never remember a stand-in as the
  // original; a copy's own remembered value is kept.
  if (!hasCurrent || !IsStandInPath(current)) {
    rc = WriteRegString(key.Get(), kStandInServer.originalValue,
                        hasCurrent ? current : SystemServerPath());
  } else {
    std::wstring remembered;
    if (!ReadRegString(key.Get(), kStandInServer.originalValue, &remembered) ||
        remembered.empty() || IsStandInPath(remembered))
      rc = WriteRegString(key.Get(), kStandInServer.originalValue, SystemServerPath());
  }
  if (rc == ERROR_SUCCESS) rc = WriteRegString(key.Get(), nullptr, own);
  if (rc == ERROR_SUCCESS) rc = WriteRegString(key.Get(), L"ThreadingModel", L"Both");
  return HRESULT_FROM_WIN32(rc);
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
  RegKey key;
  LONG rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, kStandInServer.serverKey, 0,
                          KEY_READ | KEY_SET_VALUE, key.Put());
  if (rc == ERROR_FILE_NOT_FOUND) return S_OK;
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  std::wstring current, original;
  const bool hasOriginal = ReadRegString(key.Get(), kStandInServer.originalValue, &original);
  // Only a key we took over is given back; someone else's server stays as it is.
  if (ReadRegString(key.Get(), nullptr, &current) && IsStandInPath(current)) {
    rc = WriteRegString(key.Get(), nullptr,
                        hasOriginal && !IsStandInPath(original) ? original : SystemServerPath());
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  }
  if (hasOriginal) RegDeleteValueW(key.Get(), kStandInServer.originalValue);
  return S_OK;
}

// Installing and removing the stand-in (regsvr32 simcapgraph.dll, regsvr32 /u simcapgraph.dll): it
// takes over CLSID_CaptureGraphBuilder2's server and gives back the one it found.
#include <windows.h>
#include <olectl.h>

#include <vector>

#include "module_state.h"

using namespace qel::simcapgraph;

namespace {

// Reads a string value in two calls. The first learns the byte size, and the second fills a
// zero-filled buffer one wchar_t longer, so the result is terminated even when the stored data is
// not. Only REG_SZ and REG_EXPAND_SZ are accepted, and an expand string comes back unexpanded. A
// null name reads the key's default value.
bool ReadString(HKEY key, const wchar_t* name, std::wstring* out) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) !=
      ERROR_SUCCESS)
    return false;
  *out = buf.data();
  return true;
}

// The byte count includes the terminating null, as REG_SZ data expects.
LONG WriteString(HKEY key, const wchar_t* name, const std::wstring& value) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// Closes the held key on scope exit, so every early return in the register functions releases it.
class KeyOwner {
 public:
  ~KeyOwner() {
    if (key) RegCloseKey(key);
  }
  HKEY key = nullptr;
};

}  // namespace

extern "C" HRESULT WINAPI DllRegisterServer() {
  const std::wstring own = OwnModulePath();
  if (own.empty()) return SELFREG_E_CLASS;
  KeyOwner k;
  LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, kBuilderServerKey, 0, nullptr, 0,
                            KEY_READ | KEY_SET_VALUE, nullptr, &k.key, nullptr);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  std::wstring current;
  // An empty default value counts as no current server.
  const bool hasCurrent = ReadString(k.key, nullptr, &current) && !current.empty();
  // Registering twice must not remember the stand-in itself as the original.
  if (!hasCurrent || !IsStandInPath(current)) {
    // A key that already names some other server has that server remembered as the original. With
    // no server at all, the system builder path is remembered instead.
    rc = WriteString(k.key, kOriginalServerValue, hasCurrent ? current : SystemBuilderPath());
  } else {
    std::wstring remembered;
    if (!ReadString(k.key, kOriginalServerValue, &remembered) || remembered.empty() ||
        IsStandInPath(remembered))
      rc = WriteString(k.key, kOriginalServerValue, SystemBuilderPath());
  }
  if (rc == ERROR_SUCCESS) rc = WriteString(k.key, nullptr, own);
  if (rc == ERROR_SUCCESS) rc = WriteString(k.key, L"ThreadingModel", L"Both");
  return HRESULT_FROM_WIN32(rc);
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
  KeyOwner k;
  LONG rc =
      RegOpenKeyExW(HKEY_CLASSES_ROOT, kBuilderServerKey, 0, KEY_READ | KEY_SET_VALUE, &k.key);
  // A missing key means nothing was registered, which counts as success.
  if (rc == ERROR_FILE_NOT_FOUND) return S_OK;
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  std::wstring current, original;
  const bool hasOriginal = ReadString(k.key, kOriginalServerValue, &original);
  // Only a key we took over is given back; someone else's server stays.
  if (ReadString(k.key, nullptr, &current) && IsStandInPath(current)) {
    rc = WriteString(k.key, nullptr,
                     hasOriginal && !IsStandInPath(original) ? original : SystemBuilderPath());
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  }
  // The remembered value is deleted even when the key was not taken over, and a failed delete is
  // not reported.
  if (hasOriginal) RegDeleteValueW(k.key, kOriginalServerValue);
  return S_OK;
}

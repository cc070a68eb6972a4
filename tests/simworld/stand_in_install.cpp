#include "stand_in_install.h"

#include <vector>

namespace simworld {
namespace {

constexpr wchar_t kServerKey[] = L"CLSID\\{62BE5D10-60EB-11d0-BD3B-00A0C911CE86}\\InprocServer32";

std::wstring ReadServerValue(const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kServerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  wchar_t buf[1024] = {};
  // The size leaves one zeroed character unused, so a value stored without a terminator still
  // reads as a terminated string.
  DWORD size = sizeof(buf) - sizeof(wchar_t), type = 0;
  LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  // A missing key or value reads as an empty string.
  return rc == ERROR_SUCCESS ? std::wstring(buf) : std::wstring();
}

using RegFn = HRESULT(WINAPI*)();

}  // namespace

std::wstring ExeFolder() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path, n);
  // find_last_of returns npos when there is no separator, and npos + 1 wraps to 0, giving an empty
  // string.
  return s.substr(0, s.find_last_of(L"\\/") + 1);
}

std::wstring DevEnumServerDefault() { return ReadServerValue(nullptr); }
std::wstring DevEnumServerRemembered() { return ReadServerValue(L"QelSimDevEnumOriginal"); }

StandInInstall::StandInInstall() {
  std::wstring dll = ExeFolder() + L"simdevenum.dll";
  // The final TRUE makes the path comparison ignore case.
  m_wasInstalled = CompareStringOrdinal(DevEnumServerDefault().c_str(), -1, dll.c_str(), -1,
                                        TRUE) == CSTR_EQUAL;
  m_dll = LoadLibraryW(dll.c_str());
  m_ok = m_dll && SUCCEEDED(Register());
}

StandInInstall::~StandInInstall() {
  if (!m_wasInstalled) Unregister();
  // The DLL stays loaded: COM may still hold objects from it until the process ends.
}

HRESULT StandInInstall::Register() {
  auto fn = reinterpret_cast<RegFn>(
      reinterpret_cast<void*>(GetProcAddress(m_dll, "DllRegisterServer")));
  return fn ? fn() : E_FAIL;
}

HRESULT StandInInstall::Unregister() {
  auto fn = reinterpret_cast<RegFn>(
      reinterpret_cast<void*>(GetProcAddress(m_dll, "DllUnregisterServer")));
  return fn ? fn() : E_FAIL;
}

}  // namespace simworld

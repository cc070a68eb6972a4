/*
 * Writes or removes the registry and filter-mapper entries for each class in a template table.
 * RegisterServer resolves the module path, takes its own COM reference and walks the table.
 * Registering writes the CLSID key (name, InprocServer32 path, ThreadingModel), then a filter
 * record through one IFilterMapper2 that is created on first need. Unregistering removes the
 * filter record, then deletes the CLSID tree. Registration stops at the first failure, while
 * unregistration goes on through every template and keeps the first failure.
 */
#include "registration.h"

#include "com_object.h"
#include "com_ptr.h"

#include <uuids.h>

namespace qel::dshow {
namespace {

HRESULT SetValue(HKEY key, const wchar_t* name, const std::wstring& value) {
  // The byte count includes the terminating null, so "abc" is written as (3 + 1) * 2 = 8 bytes.
  LONG r = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  return HRESULT_FROM_WIN32(r);
}

// Closes the key that Create opened when it goes out of scope, so an early failure in
// RegisterClass leaves no open handle.
class RegKey {
 public:
  ~RegKey() {
    if (k_) RegCloseKey(k_);
  }
  HRESULT Create(HKEY parent, const std::wstring& path) {
    LONG r = RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k_, nullptr);
    return HRESULT_FROM_WIN32(r);
  }
  HKEY Get() const { return k_; }

 private:
  HKEY k_ = nullptr;
};

HRESULT RegisterClass(const FactoryTemplate& t, const std::wstring& module) {
  std::wstring path = L"CLSID\\" + GuidText(*t.clsid);
  // server is declared after cls, so the subkey is closed before its parent.
  RegKey cls, server;
  // Each step runs only while the previous ones succeeded, and hr carries the first failure out. A
  // null template name is written as an empty default value.
  HRESULT hr = cls.Create(HKEY_CLASSES_ROOT, path);
  if (SUCCEEDED(hr)) hr = SetValue(cls.Get(), nullptr, t.name ? t.name : L"");
  if (SUCCEEDED(hr)) hr = server.Create(cls.Get(), L"InprocServer32");
  if (SUCCEEDED(hr)) hr = SetValue(server.Get(), nullptr, module);
  if (SUCCEEDED(hr)) hr = SetValue(server.Get(), L"ThreadingModel", L"Both");
  return hr;
}

HRESULT UnregisterClass(const FactoryTemplate& t) {
  std::wstring path = L"CLSID\\" + GuidText(*t.clsid);
  LONG r = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
  // A class that was never registered counts as removed, so unregistering twice succeeds.
  if (r == ERROR_FILE_NOT_FOUND) return S_OK;
  return HRESULT_FROM_WIN32(r);
}

}  // namespace

// The buffer starts zeroed, so if the conversion fails the result is an empty string. A GUID in
// braces needs 38 characters plus the terminator.
std::wstring GuidText(REFGUID g) {
  wchar_t buf[40] = {};
  StringFromGUID2(g, buf, 40);
  return buf;
}

// GetModuleFileNameW returns the full buffer size when it truncates, so the buffer doubles (260,
// 520, ...) until the path fits. A result of 0 returns an empty string.
std::wstring ThisModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(ThisModule(), &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

HRESULT RegisterServer(const TemplateTable& table, BOOL register_) {
  const std::wstring module = ThisModulePath();
  // Relies on the last error left by the failed GetModuleFileNameW.
  if (module.empty()) return HRESULT_FROM_WIN32(GetLastError());

  // COM may or may not be initialised by the caller (regsvr32 does it); keep our own reference.
  HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HRESULT result = S_OK;
  {
    // mapper lives in this block so that it is released before CoUninitialize.
    ComPtr<IFilterMapper2> mapper;
    for (size_t i = 0; i < table.count; ++i) {
      const FactoryTemplate& t = table.templates[i];
      if (!t.clsid) continue;
      HRESULT hr = S_OK;
      if (register_) {
        hr = RegisterClass(t, module);
        // Only templates with a setup record get a filter record.
        if (SUCCEEDED(hr) && t.setup && t.setup->record) {
          if (!mapper)
            hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterMapper2, mapper.PutVoid());
          if (SUCCEEDED(hr))
            hr = mapper->RegisterFilter(*t.clsid, t.name, nullptr, &CLSID_LegacyAmFilterCategory,
                                        nullptr, t.setup->record);
        }
        if (FAILED(hr)) {
          result = hr;
          break;
        }
      } else {
        // Unregistration needs only a setup, not a record.
        if (t.setup) {
          if (!mapper)
            hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterMapper2, mapper.PutVoid());
          if (SUCCEEDED(hr)) {
            HRESULT u = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *t.clsid);
            // A record that is already gone is not a failure of unregistration.
            if (FAILED(u) && u != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) hr = u;
          }
        }
        // The CLSID key is deleted even when removing the filter record failed; that earlier error
        // takes precedence.
        HRESULT c = UnregisterClass(t);
        if (SUCCEEDED(hr)) hr = c;
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      }
    }
  }
  // S_FALSE (COM already initialised on this thread) also succeeds and must be balanced. A failed
  // call such as a different apartment mode is not.
  if (SUCCEEDED(co)) CoUninitialize();
  return result;
}

}  // namespace qel::dshow

#include "module_state.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "sim_record.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace qel::simcapgraph {
namespace {

std::atomic<long> g_objects{0};
std::mutex g_recordLock;

std::wstring Expand(const std::wstring& s) {
  DWORD n = ExpandEnvironmentStringsW(s.c_str(), nullptr, 0);
  if (n == 0) return s;
  std::wstring out(n, L'\0');
  ExpandEnvironmentStringsW(s.c_str(), out.data(), n);
  out.resize(n - 1);
  return out;
}

std::wstring FileName(const std::wstring& p) {
  size_t slash = p.find_last_of(L"\\/");
  return slash == std::wstring::npos ? p : p.substr(slash + 1);
}

HMODULE LoadOriginal() {
  std::wstring remembered = Expand(RememberedOriginalServer());
  if (!remembered.empty() && !IsStandInPath(remembered)) {
    if (HMODULE m = LoadLibraryW(remembered.c_str())) {
      if (m != reinterpret_cast<HMODULE>(&__ImageBase)) return m;
      FreeLibrary(m);
    }
  }
  return LoadLibraryW(SystemBuilderPath().c_str());
}

}  // namespace

void AddModuleRef() { ++g_objects; }
void ReleaseModuleRef() { --g_objects; }
long ModuleRefCount() { return g_objects.load(); }

std::wstring OwnModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(reinterpret_cast<HMODULE>(&__ImageBase), path.data(),
                                 static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring SystemBuilderPath() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"qcap.dll";
  return std::wstring(dir) + L"\\qcap.dll";
}

bool IsStandInPath(const std::wstring& path) {
  std::wstring own = OwnModulePath();
  return !path.empty() && !own.empty() &&
         CompareStringOrdinal(FileName(path).c_str(), -1, FileName(own).c_str(), -1, TRUE) ==
             CSTR_EQUAL;
}

std::wstring RememberedOriginalServer() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kBuilderServerKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return {};
  DWORD type = 0, size = 0;
  std::wstring out;
  if (RegQueryValueExW(key, kOriginalServerValue, nullptr, &type, nullptr, &size) ==
          ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, kOriginalServerValue, nullptr, &type,
                         reinterpret_cast<BYTE*>(buf.data()), &size) == ERROR_SUCCESS)
      out = buf.data();
  }
  RegCloseKey(key);
  return out;
}

GetClassObjectFn OriginalGetClassObject() {
  static std::once_flag once;
  static GetClassObjectFn fn = nullptr;
  std::call_once(once, [] {
    if (HMODULE m = LoadOriginal())
      fn = reinterpret_cast<GetClassObjectFn>(
          reinterpret_cast<void*>(GetProcAddress(m, "DllGetClassObject")));
  });
  return fn;
}

std::wstring RecordFilePath() {
  std::wstring own = OwnModulePath();
  return own.substr(0, own.find_last_of(L"\\/") + 1) + L"simcapgraph.record";
}

void Record(const std::wstring& key, const std::wstring& value) {
  std::lock_guard<std::mutex> lock(g_recordLock);
  SimRecordLine(RecordFilePath(), key, value);
}

}  // namespace qel::simcapgraph

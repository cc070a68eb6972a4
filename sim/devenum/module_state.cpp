#include "module_state.h"

#include <atomic>
#include <mutex>

#include "registration.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace qel::simdevenum {
namespace {

std::atomic<long> g_objects{0};

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return !a.empty() && CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::wstring SystemDevEnumPath() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"devenum.dll";
  return std::wstring(dir) + L"\\devenum.dll";
}

std::wstring Expand(const std::wstring& s) {
  DWORD n = ExpandEnvironmentStringsW(s.c_str(), nullptr, 0);
  if (n == 0) return s;
  std::wstring out(n, L'\0');
  ExpandEnvironmentStringsW(s.c_str(), out.data(), n);
  out.resize(n - 1);
  return out;
}

HMODULE LoadOriginal() {
  // The remembered value names Wine's server; never ourselves, which would recurse.
  std::wstring remembered = Expand(RememberedOriginalServer());
  if (!remembered.empty() && !SamePath(remembered, OwnModulePath())) {
    if (HMODULE m = LoadLibraryW(remembered.c_str())) {
      if (m != reinterpret_cast<HMODULE>(&__ImageBase)) return m;
      FreeLibrary(m);
    }
  }
  return LoadLibraryW(SystemDevEnumPath().c_str());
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

}  // namespace qel::simdevenum

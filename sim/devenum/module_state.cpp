/*
 * Counts live COM objects for DllCanUnloadNow and finds the enumerator that other classes are
 * forwarded to. OriginalGetClassObject loads that enumerator once. It tries the path remembered at
 * registration, with its variables expanded, unless that path has this DLL's file name or loads
 * this very module. Otherwise it loads devenum.dll from the system directory.
 */
#include "module_state.h"

#include <atomic>
#include <mutex>

#include "registration.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace qel::simdevenum {
namespace {

std::atomic<long> g_objects{0};

std::wstring Expand(const std::wstring& s) {
  DWORD n = ExpandEnvironmentStringsW(s.c_str(), nullptr, 0);
  // ExpandEnvironmentStringsW counts the terminator, so a 10-character result gives n = 11 and the
  // resize keeps 10; on failure the string is used unexpanded.
  if (n == 0) return s;
  std::wstring out(n, L'\0');
  ExpandEnvironmentStringsW(s.c_str(), out.data(), n);
  out.resize(n - 1);
  return out;
}

HMODULE LoadOriginal() {
  std::wstring remembered = Expand(RememberedOriginalServer());
  if (!remembered.empty() && !IsStandInPath(remembered)) {
    if (HMODULE m = LoadLibraryW(remembered.c_str())) {
      // Loading a path that resolves to this module only adds a reference to it, which is dropped
      // before falling back.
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
    // A result equal to the buffer size means the name was cut short, so the buffer doubles, 260
    // to 520 and on, until the name fits.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring SystemDevEnumPath() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"devenum.dll";
  return std::wstring(dir) + L"\\devenum.dll";
}

bool IsStandInPath(const std::wstring& path) {
  auto fileName = [](const std::wstring& p) {
    size_t slash = p.find_last_of(L"\\/");
    return slash == std::wstring::npos ? p : p.substr(slash + 1);
  };
  std::wstring own = OwnModulePath();
  return !path.empty() && !own.empty() &&
         CompareStringOrdinal(fileName(path).c_str(), -1, fileName(own).c_str(), -1, TRUE) ==
             CSTR_EQUAL;
}

GetClassObjectFn OriginalGetClassObject() {
  static std::once_flag once;
  static GetClassObjectFn fn = nullptr;
  // call_once loads the module once even when first calls race. fn stays null when the load or the
  // export lookup fails. The module is not freed here, so fn stays usable.
  std::call_once(once, [] {
    if (HMODULE m = LoadOriginal())
      fn = reinterpret_cast<GetClassObjectFn>(
          reinterpret_cast<void*>(GetProcAddress(m, "DllGetClassObject")));
  });
  return fn;
}

}  // namespace qel::simdevenum

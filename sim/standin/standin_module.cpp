/*
 * Shared plumbing for a DLL that takes over one COM class's in-process server. It keeps a
 * module-wide object count for DllCanUnloadNow and finds this DLL's own path and the system
 * server's path. A name test recognizes any copy of this DLL. OriginalGetClassObject loads the
 * server that registration remembered, unless that server is a copy of this DLL, and otherwise
 * falls back to the system folder's module. That module is never freed.
 */
#include "standin_module.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "reg_key.h"

// The linker places this header at the start of the module it is linked into, so its address is
// this DLL's handle and not the executable's.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace qel::standin {
namespace {

std::atomic<long> g_objects{0};

std::wstring Expand(const std::wstring& s) {
  // With no buffer, the call returns the size needed, including the terminator. For
  // "%SystemRoot%\x.dll" with SystemRoot set to C:\Windows, n is 17, and the resize to 16 drops
  // the terminator.
  DWORD n = ExpandEnvironmentStringsW(s.c_str(), nullptr, 0);
  if (n == 0) return s;
  std::wstring out(n, L'\0');
  ExpandEnvironmentStringsW(s.c_str(), out.data(), n);
  out.resize(n - 1);
  return out;
}

std::wstring FileName(const std::wstring& p) {
  // Both separators count, so forward-slash paths work too.
  size_t slash = p.find_last_of(L"\\/");
  return slash == std::wstring::npos ? p : p.substr(slash + 1);
}

HMODULE LoadOriginal() {
  std::wstring remembered = Expand(RememberedOriginalServer());
  if (!remembered.empty() && !IsStandInPath(remembered)) {
    if (HMODULE m = LoadLibraryW(remembered.c_str())) {
      // A path that resolves to this very module returns our own handle with its count raised;
      // that load is undone and the system module is used instead.
      if (m != reinterpret_cast<HMODULE>(&__ImageBase)) return m;
      FreeLibrary(m);
    }
  }
  return LoadLibraryW(SystemServerPath().c_str());
}

}  // namespace

void AddModuleRef() { ++g_objects; }
void ReleaseModuleRef() { --g_objects; }
long ModuleRefCount() { return g_objects.load(); }

std::wstring OwnModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  // GetModuleFileNameW returns the full buffer size when it truncates, so n < size means the whole
  // name fit; otherwise the buffer doubles, 260 to 520 and so on.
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

std::wstring SystemServerPath() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  // If the system folder cannot be found, the bare file name is returned and the loader's search
  // order decides.
  if (n == 0 || n >= MAX_PATH) return kStandInServer.systemFile;
  return std::wstring(dir) + L"\\" + kStandInServer.systemFile;
}

bool IsStandInPath(const std::wstring& path) {
  std::wstring own = OwnModulePath();
  return !path.empty() && !own.empty() &&
         CompareStringOrdinal(FileName(path).c_str(), -1, FileName(own).c_str(), -1, TRUE) ==
             CSTR_EQUAL;
}

std::wstring RememberedOriginalServer() {
  RegKey key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kStandInServer.serverKey, 0, KEY_READ, key.Put()) !=
      ERROR_SUCCESS)
    return {};
  std::wstring value;
  return ReadRegString(key.Get(), kStandInServer.originalValue, &value) ? value : std::wstring();
}

GetClassObjectFn OriginalGetClassObject() {
  static std::once_flag once;
  static GetClassObjectFn fn = nullptr;
  // The load runs once, even when several threads ask at the same time. A failed load leaves fn
  // null for the rest of the process.
  std::call_once(once, [] {
    if (HMODULE m = LoadOriginal())
      fn = reinterpret_cast<GetClassObjectFn>(
          reinterpret_cast<void*>(GetProcAddress(m, "DllGetClassObject")));
  });
  return fn;
}

}  // namespace qel::standin

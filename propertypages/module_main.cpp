/*
 * Records the library's module handle at process attach, so ModuleInstance can serve dialog and
 * string loading.
 */
#include <windows.h>

#include "module_instance.h"

namespace {
HINSTANCE g_module = nullptr;
}  // namespace

namespace qelp {
HINSTANCE ModuleInstance() { return g_module; }
}  // namespace qelp

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

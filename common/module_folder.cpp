/*
 * Finds the module that contains this code, and its file path and folder.
 */
#include "module_folder.h"

#include <vector>

HMODULE OwnModuleHandle() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnModuleHandle), &module);
  return module;
}

std::wstring ModulePath(HMODULE module) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    // Starting from MAX_PATH (260), the buffer doubles to 520, 1040 and onward; once doubling
    // passes 32768 (after 16640), the path is given up as empty.
    buffer.resize(buffer.size() * 2);  // cut: try a longer buffer
    if (buffer.size() > 32768) return {};
  }
}

std::wstring ModuleFolder(HMODULE module) {
  std::wstring path = ModulePath(module);
  // With no backslash, npos + 1 wraps to 0 and the result is empty.
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

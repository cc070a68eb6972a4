/*
 * Finds the host process's executable file name, lower-cased and stripped of its folder, and
 * compares it with fixed names to choose restricted or reattach behaviour.
 */
#include "host_checks.h"

#include <windows.h>

#include "case_conversion.h"

std::wstring HostProgramName() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // Sized by the returned length, so a failed call (n = 0) gives an empty name that matches no
  // host.
  std::wstring name(path, n);
  size_t slash = name.find_last_of(L'\\');
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  ToLowerCase(name);
  return name;
}

bool IsRestrictedHost() {
  const std::wstring name = HostProgramName();
  return name == L"msnmsgr.exe" || name == L"skype.exe";
}

bool IsReattachHost() {
  const std::wstring name = HostProgramName();
  return name == L"labview.exe" || name.find(L"mu302") != std::wstring::npos;
}

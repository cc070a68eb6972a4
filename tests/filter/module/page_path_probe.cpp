// A module that answers where it would look for the property page library, so a test can load it
// from a folder of its own (the test program's folder would hide a module that took the host's).
#include <windows.h>

#include <cwchar>

#include "page_library_path.h"

extern "C" __declspec(dllexport) int PagePathProbe(wchar_t* out, int chars) {
  std::wstring path = PropertyPageLibraryPath();
  if (chars <= 0 || path.size() >= static_cast<size_t>(chars)) return -1;
  wcscpy(out, path.c_str());
  return static_cast<int>(path.size());
}

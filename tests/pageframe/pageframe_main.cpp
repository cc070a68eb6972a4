// pageframe.exe <script file>: a page site that behaves like the Windows property frame, driven by
// a script (page_script.h), for tests that look at property pages from outside their process.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "page_script.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fwprintf(stderr, L"usage: pageframe <script file>\n");
    return 2;
  }
  // The script is plain ASCII or UTF-8 text.
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fwprintf(stderr, L"pageframe: cannot read the script\n");
    return 2;
  }
  std::vector<std::wstring> lines;
  for (std::string line; std::getline(file, line);) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), wide.data(), n);
    lines.push_back(wide);
  }
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  // The pages and OleCreatePropertyFrame want a single-threaded apartment.
  if (FAILED(OleInitialize(nullptr))) return 2;
  const int result = qel::pageframe::RunScript(lines, std::wcout);
  std::wcout.flush();
  OleUninitialize();
  return result;
}

// pageframe.exe <script file>: a page site that behaves like the Windows property frame, driven by
// a script (page_script.h), for tests that look at property pages from outside their process.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <gdiplus.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "page_script.h"

namespace {

// Standard output as UTF-8, whatever the locale: a page's title or a control's text in any
// language reaches the test whole (wcout would stop at the first character its code page lacks).
class Utf8Output final : public std::wstreambuf {
 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pending_ += static_cast<wchar_t>(c);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const wchar_t* s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    return n;
  }
  int sync() override {
    if (pending_.empty()) return 0;
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, pending_.data(), static_cast<int>(pending_.size()), nullptr,
                            0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, pending_.data(), static_cast<int>(pending_.size()),
                        bytes.data(), size, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
              &written, nullptr);
    pending_.clear();
    return 0;
  }

 private:
  std::wstring pending_;
};

}  // namespace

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
  // The frames' pictures are written and read with GDI+.
  Gdiplus::GdiplusStartupInput gdiplusInput;
  ULONG_PTR gdiplus = 0;
  if (Gdiplus::GdiplusStartup(&gdiplus, &gdiplusInput, nullptr) != Gdiplus::Ok) return 2;
  Utf8Output utf8;
  std::wostream out(&utf8);
  const int result = qel::pageframe::RunScript(lines, out);
  out.flush();
  Gdiplus::GdiplusShutdown(gdiplus);
  OleUninitialize();
  return result;
}

/*
 * Writes key=value report lines to standard output as UTF-8, flushing each one so a reader parsing
 * the output sees it at once; errors go to both streams.
 */
#include "report.h"

#include <cstdio>

namespace simhost {
namespace {

// UTF-8, so names outside the console code page come through intact.
void PutLine(FILE* f, const std::wstring& line) {
  // The first conversion only measures the UTF-8 byte count.
  int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), out.data(), n,
                      nullptr, nullptr);
  out += '\n';
  fputs(out.c_str(), f);
  fflush(f);
}

}  // namespace

void Report(const std::wstring& key, const std::wstring& value) { PutLine(stdout, key + L"=" + value); }

void Report(const std::wstring& key, long long value) { Report(key, std::to_wstring(value)); }

void ReportNumber(const std::wstring& key, double value, int decimals) {
  wchar_t text[64];
  // Fixed point with the asked decimals: 29.97 with 1 decimal reports "30.0".
  swprintf(text, 64, L"%.*f", decimals, value);
  Report(key, text);
}

void ReportError(const std::wstring& message) {
  Report(L"error", message);
  PutLine(stderr, L"simhost: " + message);
}

}  // namespace simhost

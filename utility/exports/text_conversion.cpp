/*
 * Converts text between ANSI and wide form through the system ANSI code page. Each conversion
 * first asks the API for the size it needs without writing anything, then fills a string of that
 * size. CopyAnsiBounded builds on WideToAnsi to fill callers' fixed buffers.
 */
#include "text_conversion.h"

#include <windows.h>

#include <cstring>

namespace qel::utility {

std::wstring AnsiToWide(const char* text, int length) {
  if (!text || length == 0) return {};
  // With no output buffer the call only returns the length it needs, counted in wide characters.
  const int n = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, length, &out[0], n);
  // A terminated input converts its terminator too.
  if (length < 0 && !out.empty() && out.back() == L'\0') out.pop_back();
  return out;
}

std::string WideToAnsi(const wchar_t* text, int length) {
  if (!text || length == 0) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, length, &out[0], n, nullptr, nullptr);
  if (length < 0 && !out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

bool CopyAnsiBounded(const std::wstring& text, char* buffer) {
  const std::string ansi = WideToAnsi(text.c_str(), static_cast<int>(text.size()));
  // Example: 259 converted bytes plus the terminator fill all 260 bytes and fit. 260 converted
  // bytes need 261 and are refused.
  if (ansi.size() + 1 > kAnsiTextCapacity) {
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
  return true;
}

}  // namespace qel::utility

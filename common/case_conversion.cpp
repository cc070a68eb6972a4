#include "case_conversion.h"

namespace {
// The runtime's toupper/tolower depend on the C locale; only ASCII letters may change here.
wchar_t UpperAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }
wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }
}  // namespace

void ToUpperCase(std::wstring& text) {
  for (wchar_t& c : text) c = UpperAscii(c);
}

void ToLowerCase(std::wstring& text) {
  for (wchar_t& c : text) c = LowerAscii(c);
}

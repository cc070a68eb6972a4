// In-place case conversion of wide strings: ASCII letters change case, nothing else does.
#pragma once

#include <string>

void ToUpperCase(std::wstring& text);
void ToLowerCase(std::wstring& text);

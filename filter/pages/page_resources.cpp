#include "page_resources.h"

#include "module_folder.h"

namespace tandro {

std::wstring PageTitle(UINT id, const wchar_t* fallback) {
  const wchar_t* text = nullptr;
  // Length 0 asks for a pointer into the resource itself: no fixed buffer to outgrow.
  int n = LoadStringW(OwnModuleHandle(), id, reinterpret_cast<wchar_t*>(&text), 0);
  return n > 0 && text ? std::wstring(text, static_cast<size_t>(n)) : std::wstring(fallback);
}

}  // namespace tandro

#include "page_library.h"

#include "trace_log.h"

namespace tandro {
namespace {

bool IsAbsolute(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) return true;
  return path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\';
}

}  // namespace

bool PageLibrary::Load(const std::wstring& path) {
  if (module_) return true;
  if (!IsAbsolute(path) || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    TraceLog(L"Property page library not found: %ls", path.c_str());
    return false;
  }
  // Its own dependencies are looked for beside it, not beside the host program.
  module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return module_ != nullptr;
}

void PageLibrary::Free() {
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
}

}  // namespace tandro

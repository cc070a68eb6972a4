// One load of QELPropertyPage.dll held by one property page object: loaded at the page's first
// activation, freed once when the page lets it go, so no activation leaks a reference.
#pragma once

#include <windows.h>

#include <string>

namespace tandro {

class PageLibrary {
 public:
  PageLibrary() = default;
  ~PageLibrary() { Free(); }
  PageLibrary(const PageLibrary&) = delete;
  PageLibrary& operator=(const PageLibrary&) = delete;

  // Loads the library at path unless it is loaded already. Only an absolute path to a file that
  // exists is loaded, so the loader never goes looking elsewhere (the host program's folder, the
  // current folder) for a library of that name. True while loaded.
  bool Load(const std::wstring& path);
  bool Loaded() const { return module_ != nullptr; }
  HMODULE Module() const { return module_; }
  void Free();

  // The export of that name, or null when the library is not loaded or lacks it.
  template <class Fn>
  Fn Find(const char* name) const {
    if (!module_) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

 private:
  HMODULE module_ = nullptr;
};

}  // namespace tandro

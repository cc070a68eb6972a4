#include "page_library_path.h"

#include "module_folder.h"

std::wstring PropertyPageLibraryPath() {
  // Found from the module's own handle: the host program's folder is never ours.
  return ModuleFolder(OwnModuleHandle()) + L"QELPropertyPage.dll";
}

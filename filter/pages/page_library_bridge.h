// How the image-property and camera-control pages embed QELPropertyPage.dll's dialogs: the page's
// library is loaded (once) from the filter's own folder, the callback table built from what the
// camera offers, and the library's dialog created as a child of the page window.
#pragma once

#include <windows.h>

#include "page_environment.h"
#include "page_library.h"

namespace tandro {

// Nothing is shown when the library does not load or lacks the create export.
void ShowProcAmpDialog(PageLibrary& library, HWND parent);
void ShowCameraControlDialog(PageLibrary& library, HWND parent);
// The library's destroy export for that dialog kind (when it has one).
void DestroyControlDialog(PageLibrary& library, ControlGroup group);

}  // namespace tandro

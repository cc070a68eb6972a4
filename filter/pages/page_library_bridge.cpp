/*
 * Embeds the page library's image-property and camera-control dialogs in a page window. Each show
 * call loads the library from the environment's path and looks up its create export by name. It
 * then builds a callback table over the environment's device controls and stored values and passes
 * the table's address to that export. The destroy call picks the matching destroy export by
 * control group and calls it when the library has one.
 */
#include "page_library_bridge.h"

#include "control_callbacks.h"
#include "property_page_contract.h"

namespace tandro {
namespace {

using CreateProcAmpFn = int(__cdecl*)(HWND, const qelp::ProcAmpCallbacks*);
using CreateCameraControlFn = int(__cdecl*)(HWND, const qelp::CameraControlCallbacks*);
using DestroyFn = int(__cdecl*)();

// Without a physical-camera object the tables are built over controls bound to nothing, which
// offer no property.
DeviceControls& ControlsOrNone(PageEnvironment& env) {
  // One static object serves every call made without a physical camera, and it lives as long as
  // the module.
  static DeviceControls none;
  DeviceControls* c = env.Controls();
  return c ? *c : none;
}

}  // namespace

void ShowProcAmpDialog(PageLibrary& library, HWND parent) {
  PageEnvironment& env = CurrentPageEnvironment();
  if (!library.Load(env.LibraryPath())) return;
  auto create = library.Find<CreateProcAmpFn>("QELP_CreateDialog_ProcAmp");
  if (!create) return;
  // The library copies the table at once.
  const qelp::ProcAmpCallbacks table = BuildProcAmpCallbacks(ControlsOrNone(env), env.Stored());
  create(parent, &table);
}

void ShowCameraControlDialog(PageLibrary& library, HWND parent) {
  PageEnvironment& env = CurrentPageEnvironment();
  if (!library.Load(env.LibraryPath())) return;
  auto create = library.Find<CreateCameraControlFn>("QELP_CreateDialog_CameraControl");
  if (!create) return;
  const qelp::CameraControlCallbacks table =
      BuildCameraControlCallbacks(ControlsOrNone(env), env.Stored());
  create(parent, &table);
}

void DestroyControlDialog(PageLibrary& library, ControlGroup group) {
  // Any group other than ProcAmp selects the camera-control export.
  auto destroy = library.Find<DestroyFn>(group == ControlGroup::ProcAmp
                                             ? "QELP_DestroyDialog_ProcAmp"
                                             : "QELP_DestroyDialog_CameraControl");
  if (destroy) destroy();
}

}  // namespace tandro

// What the image-property and camera-control pages reach outside themselves: the camera's
// controls, the remembered values, the broker's save and the page library's file. The module's own
// environment is the process's physical camera; tests put their own in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "device_controls.h"
#include "stored_controls.h"

namespace tandro {

enum class ControlGroup { ProcAmp, CameraControl };

class PageEnvironment {
 public:
  virtual ~PageEnvironment() = default;
  // The bound camera's controls; null when the process has no physical-camera object.
  virtual DeviceControls* Controls() = 0;
  virtual StoredControlValues& Stored() = 0;
  // Before a page shows remembered values: loads both groups from the INI into the values still
  // unknown, once per process, without applying them.
  virtual void LoadStoredOnce() {}
  // Writes the group's remembered values through the broker into the INI file.
  virtual void Save(ControlGroup group) = 0;
  virtual std::wstring LibraryPath() = 0;
  // Makes interval the frame interval of the camera's capture format at index.
  virtual void SetCaptureInterval(size_t index, int64_t interval) = 0;
};

// The environment in use: the module's own unless one was put in its place.
PageEnvironment& CurrentPageEnvironment();
// Null restores the module's own.
void SetPageEnvironment(PageEnvironment* environment);

}  // namespace tandro

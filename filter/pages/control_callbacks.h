// The callback tables the filter hands to QELPropertyPage.dll's image-property and camera-control
// dialogs. A slot is filled only for a property the camera offers; the callbacks change the camera
// at once and keep the remembered values of the stored settings up to date.
#pragma once

#include "device_controls.h"
#include "property_page_contract.h"
#include "stored_controls.h"

namespace tandro {

// Both build the table anew and make controls and stored the callbacks' targets until the next
// build (the callbacks carry no context of their own). Run on the user-interface thread.
qelp::ProcAmpCallbacks BuildProcAmpCallbacks(DeviceControls& controls, StoredControlValues& stored);
qelp::CameraControlCallbacks BuildCameraControlCallbacks(DeviceControls& controls,
                                                         StoredControlValues& stored);

}  // namespace tandro

// A simulated VGA sensor camera of its own per test, powered on, with the filter's register
// controls bound to it and a fresh set of stored values.
#pragma once

#include "register_camera.h"

#include "device_controls.h"
#include "stored_controls.h"

namespace tandro::test {

class VgaSensorCamera : public RegisterCamera {
 protected:
  void SetUp() override {
    RegisterCamera::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_HRESULT_SUCCEEDED(device.Open(path, qel::sim::SimModel::VgaSensor));
    device.PowerCycle();
    controls.Bind(camera.Get());
  }
  StoredControlValues stored;
  DeviceControls controls;
};

}  // namespace tandro::test

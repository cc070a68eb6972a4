// The VGA camera's image and camera settings, programmed through its controller's registers
// (bank 0) and its sensor's (bank 3) instead of the camera's control interfaces. Each setter
// first remembers its argument in `stored` (the flag setters the flags), then, holding the port
// lock for its whole run, selects the bank and writes the registers of its rule on the source
// bound in `controls`. A register that a setter reads to change cannot be read: nothing is written
// back for it. A value outside a setter's table is remembered and writes nothing. The setters
// return 0; SetWhiteBalanceFlags returns SetDeviceControlFlags' result.
#pragma once

#include <cstdint>

#include "device_controls.h"
#include "stored_controls.h"

namespace tandro::vga {

int32_t SetBrightness(DeviceControls& controls, StoredControlValues& stored, int32_t v);
int32_t SetContrast(DeviceControls& controls, StoredControlValues& stored, int32_t v);
int32_t SetHue(DeviceControls& controls, StoredControlValues& stored, int32_t v);
int32_t SetSaturation(DeviceControls& controls, StoredControlValues& stored, int32_t v);
int32_t SetSharpness(DeviceControls& controls, StoredControlValues& stored, int32_t v);
int32_t SetGamma(DeviceControls& controls, StoredControlValues& stored, int32_t v);
int32_t SetWhiteBalance(DeviceControls& controls, StoredControlValues& stored, int32_t kelvin);
int32_t SetWhiteBalanceFlags(DeviceControls& controls, StoredControlValues& stored, int32_t flags);
int32_t SetBacklightCompensation(DeviceControls& controls, StoredControlValues& stored, int32_t v);
int32_t SetGain(DeviceControls& controls, StoredControlValues& stored, int32_t v);
int32_t SetPowerLineFrequency(DeviceControls& controls, StoredControlValues& stored, int32_t v);
int32_t SetExposure(DeviceControls& controls, StoredControlValues& stored, int32_t v);
int32_t SetExposureFlags(DeviceControls& controls, StoredControlValues& stored, int32_t flags);
int32_t SetRoll(DeviceControls& controls, StoredControlValues& stored, int32_t v);
int32_t SetLowLightCompensation(DeviceControls& controls, StoredControlValues& stored, int32_t v);

// Range 1 to 2 step 1, manual; current from bit 6 of sensor 0xEC (set: 1, 50 Hz) unless a value
// is stored; default the controller's 0xD675 (bank 1). A register that cannot be read leaves its
// output 0 (no value: the page shows no selection, its Default sends nothing) and the result 1;
// otherwise 0.
int32_t GetPowerLineFrequency(DeviceControls& controls, const StoredControlValues& stored,
                              int32_t* min, int32_t* max, int32_t* step, int32_t* def,
                              int32_t* current, int32_t* flags);

// The restores of the VGA build: the broker loads the VGA slots, the group is copied into
// `stored` and applied through the setters above in the 3 MP build's order (auto flags before
// their values). The same guards as the 3 MP restores; results: the number of setters called.
int RestoreProcAmpValues(DeviceControls& controls, StoredControlValues& stored,
                         QELRegistryToolParam* block, const PipeSender& send = DefaultPipeSender);
int RestoreCameraControlValues(DeviceControls& controls, StoredControlValues& stored,
                               QELRegistryToolParam* block,
                               const PipeSender& send = DefaultPipeSender);

}  // namespace tandro::vga

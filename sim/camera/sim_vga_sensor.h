// The VGA sensor camera's registers at power-on, beside the presets every model has
// (sim_register_port.h): the sensor's registers in bank 3 that its settings read and change, the
// controller's clock status 0xD158 and the power and output registers of the wake and power-down
// sequences. A test may change any of them (simcamctl poke) before the filter runs.
#pragma once

#include "sim_register_port.h"

namespace qel::sim {

inline constexpr SimRegisterPreset kSimVgaSensorPresets[] = {
    {1, 0xD158, 0x0001},  // clock status: bit 0 set, no clock fix needed
    {0, 0xF010, 0x00F3},  // output control: bits 4 and 7 set while streaming
    {0, 0xF411, 0x0005},  // sensor access control: bit 6 clear
    {2, 0x0207, 0x0061},  // sensor control: bit 4 (standby) set, bit 7 clear
    {3, 0x0013, 0x00E7},  // sensor: automatic exposure (bits 0, 2) and white balance (bit 1) on
    {3, 0x000C, 0x0010},  // sensor: mirror bits 6 and 7 clear
    {3, 0x00CD, 0x0026},  // sensor: sharpness in the low 4 bits
    {3, 0x00EC, 0x0088},  // sensor: banding filter, bit 6 clear (60 Hz)
    {3, 0x0015, 0x0042},  // sensor: night mode bits
    {3, 0x002D, 0x0012},  // sensor: extra dummy lines
    {3, 0x002E, 0x0034},
};

}  // namespace qel::sim

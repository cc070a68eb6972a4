// The controller's extension-unit register port, as the camera answers IKsControl::KsProperty:
// the vendor property set, control 1 on the extension unit's topology node (1 unless a test moves
// it), a 2-byte little-endian word; SET writes the address and then the value, GET reads the
// addressed register; register 0xD160 selects the bank and is reached in any bank. A refused
// request ends the access it belonged to (the port expects an address next). Every request is
// journaled with its process and thread.
#pragma once

#include "sim_camera_state.h"

#include <ks.h>

namespace qel::sim {

// {46394292-0CD1-4AE3-8783-3133F9EAAA3B}
inline constexpr GUID kRegisterPropertySet = {
    0x46394292, 0x0cd1, 0x4ae3, {0x87, 0x83, 0x31, 0x33, 0xf9, 0xea, 0xaa, 0x3b}};
constexpr ULONG kRegisterControlId = 1;
constexpr ULONG kRegisterNodeId = 1;  // where the extension unit sits at creation
constexpr ULONG kRegisterSetFlags = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;  // 0x10000002
constexpr ULONG kRegisterGetFlags = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;  // 0x10000001

// Registers that a camera holds at power-on before anything writes them (all others read 0).
struct SimRegisterPreset {
  uint16_t bank, address, value;
};
inline constexpr SimRegisterPreset kSimRegisterPresets[] = {
    {1, 0xD047, 0x0000},  // low-light compensation off
    {1, 0xD675, 0x0002},  // power-line frequency default: 60 Hz
    {3, 0x3A00, 0x0078},  // sensor: night-mode bit (4) clear
    {3, 0x3A05, 0x0030},  // sensor: low-light bit (0x40) clear
    {3, 0x3C00, 0x0004},  // sensor: 50 Hz banding filter bit (4) set
    {0, 0xF007, 0x0103},  // controller firmware revision
};

// One KsProperty request on the port. The caller holds the state's lock.
HRESULT RegisterPortRequest(SimCameraState* s, const KSPROPERTY* property, ULONG propertyLength,
                            void* data, ULONG dataLength, ULONG* bytesReturned);

}  // namespace qel::sim

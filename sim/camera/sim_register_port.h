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
    {2, 0x0213, 0x0031},  // chip version
    {2, 0x0409, 0x0057},  // EEPROM type code: 256 bytes
};

// The EEPROM behind bank 2: address register, data register (one byte per access), type code.
constexpr uint16_t kEepromBank = 2;
constexpr uint16_t kEepromAddressRegister = 0x204;
constexpr uint16_t kEepromDataRegister = 0x206;
constexpr uint16_t kEepromTypeRegister = 0x409;
// The OV3640's auto-focus command register (see SimCameraState::focusStuck).
constexpr uint16_t kFocusBank = 3;
constexpr uint16_t kFocusCommandRegister = 0x3F00;
// Bytes of the EEPROM of a type code (0: none).
uint32_t SimEepromSize(uint16_t typeCode);

// The vendor driver's register access (IKsPropertySet): a 40-byte buffer whose 32-bit word at
// offset 32 is the operand. Set id 1 sends an address and then that register's value; Set id 2
// sends the address of a read, and Get id 1 then returns the register's value. The same requests
// on the extension unit's set reach the driver's camera controls (SimCameraState::vendorControl).
// {1B593E4F-F836-4256-8BB3-1F11CD246B6A}
inline constexpr GUID kVendorRegisterSet = {
    0x1b593e4f, 0xf836, 0x4256, {0x8b, 0xb3, 0x1f, 0x11, 0xcd, 0x24, 0x6b, 0x6a}};
constexpr DWORD kVendorValueId = 1;
constexpr DWORD kVendorReadAddressId = 2;
constexpr DWORD kVendorOperandOffset = 32;
// One vendor request, journaled as the extension unit's requests are. The caller holds the lock.
HRESULT VendorPortRequest(SimCameraState* s, REFGUID set, DWORD id, bool isSet, void* data,
                          DWORD dataLength);

// One KsProperty request on the port. The caller holds the state's lock.
HRESULT RegisterPortRequest(SimCameraState* s, const KSPROPERTY* property, ULONG propertyLength,
                            void* data, ULONG dataLength, ULONG* bytesReturned);

}  // namespace qel::sim

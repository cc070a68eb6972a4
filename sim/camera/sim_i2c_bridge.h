// The controller's I2C bridge to the image sensor. A command written to
// register 0xD0D5 moves four bytes between the bridge's two data words (0xD0D3,
// 0xD0D4, high byte first) and the sensor's 8-bit registers from the address in
// 0xD0D2 on: 1 writes them, 2 reads them. The sensor's registers are the bank-3
// registers (low byte), which the controller also reaches directly; it answers
// at the slave address 0x78 in the high byte of set-up word 0xD109. On any
// other address nothing answers: a read gives 0xFFFF words and a write changes
// nothing.
#pragma once

#include <cstdint>

#include "sim_camera_state.h"

namespace qel::sim {

constexpr uint16_t kI2cSlaveRegister = 0xD109;
constexpr uint16_t kI2cAddressRegister = 0xD0D2;
constexpr uint16_t kI2cDataRegister1 = 0xD0D3;
constexpr uint16_t kI2cDataRegister2 = 0xD0D4;
constexpr uint16_t kI2cCommandRegister = 0xD0D5;
constexpr uint16_t kI2cCommandWrite = 1;
constexpr uint16_t kI2cCommandRead = 2;
constexpr uint16_t kSensorBank = 3;
constexpr uint8_t kSensorSlaveAddress = 0x78;

// Carries out a command just written to the command register of the bank. The
// caller holds the state's lock.
void I2cBridgeCommand(SimCameraState* s, uint16_t bank, uint16_t command);

}  // namespace qel::sim

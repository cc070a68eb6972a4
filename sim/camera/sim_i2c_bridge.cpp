/*
 * Carries out a bridge command on the shared register banks: the bridge bank's slave, address and
 * data words pick four consecutive sensor bytes in bank 3, which a write fills from the data words
 * and a read copies into them.
 */
#include "sim_i2c_bridge.h"

namespace qel::sim {

void I2cBridgeCommand(SimCameraState* s, uint16_t bank, uint16_t command) {
  if (bank >= kSimBanks) return;
  uint16_t* bridge = s->registers[bank];
  const bool answered = (bridge[kI2cSlaveRegister] >> 8) == kSensorSlaveAddress;
  const uint16_t start = bridge[kI2cAddressRegister];
  uint16_t* sensor = s->registers[kSensorBank];
  // Sensor addresses wrap at 16 bits, as the bus's address word does.
  auto at = [&](int i) -> uint16_t& { return sensor[static_cast<uint16_t>(start + i)]; };

  if (command == kI2cCommandWrite) {
    if (!answered) return;
    const uint16_t words[2] = {bridge[kI2cDataRegister1], bridge[kI2cDataRegister2]};
    for (int i = 0; i < 4; ++i) {
      const uint16_t word = words[i / 2];
      // Bytes go high then low, each stored in a register's low byte: data 0x1234 and 0x5678 at
      // address 0x10 set sensor registers 0x10 to 0x13.
      at(i) = static_cast<uint8_t>(i % 2 == 0 ? word >> 8 : word);
    }
  } else if (command == kI2cCommandRead) {
    if (!answered) {
      bridge[kI2cDataRegister1] = bridge[kI2cDataRegister2] = 0xFFFF;
      return;
    }
    bridge[kI2cDataRegister1] = static_cast<uint16_t>((at(0) & 0xFF) << 8 | (at(1) & 0xFF));
    bridge[kI2cDataRegister2] = static_cast<uint16_t>((at(2) & 0xFF) << 8 | (at(3) & 0xFF));
  }
}

}  // namespace qel::sim

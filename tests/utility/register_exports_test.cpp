// Register, I2C, EEPROM, GPIO, LED and version exports against the simulated camera.
#include <gtest/gtest.h>

#include <cstring>

#include "qel_utility.h"
#include "utility_world.h"

using namespace utility_test;

namespace {

// Tests of the register-level exports against the simulated camera in its plugged state. Writes
// lists the (address, value) pairs since the last Mark, and Journal lists every port operation,
// reads included. Register(bank, address) seeds and checks values. The registerFailures and
// valueFailures counters make port calls fail so that stop paths can be checked; kFault is the
// failure code those paths return. Argument checks return -4 before any port access.
class RegisterExportsTest : public PluggedCameraTest {};

// Only bytes 0, 1, 2, 21 and 22 of the request are set; the rest stay zero.
I2CRequest Request(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b21, uint8_t b22) {
  I2CRequest r{};
  r.bytes[0] = b0;
  r.bytes[1] = b1;
  r.bytes[2] = b2;
  r.bytes[21] = b21;
  r.bytes[22] = b22;
  return r;
}

TEST_F(RegisterExportsTest, I2CSingleRegisterWritesTheSetUpFirst) {
  EXPECT_EQ(QEL_SetI2CValue(Request(0x78, 0x02, 0x10, 0x03, 0x04), 0x3001, 0x5A), 0);
  // From Request(0x78, 0x02, 0x10, 0x03, 0x04): bytes 0 and 1 give 0x7802, byte 2 shifted up gives
  // 0x1000, and bytes 21 and 22 give 0x0304. The register write comes only after these three.
  EXPECT_EQ(camera->Writes(), (Writes{{0xD109, 0x7802}, {0xD10A, 0x1000}, {0xD10F, 0x0304},
                                      {0x3001, 0x5A}}));
  uint32_t value = 0;
  camera->Register(2, 0x3002) = 0x1234;
  // A read with bytes 21 and 22 at zero still returns the whole register value.
  EXPECT_EQ(QEL_GetI2CValue(Request(0x78, 0x02, 0x10, 0, 0), 0x3002, &value), 0);
  EXPECT_EQ(value, 0x1234u);
}

TEST_F(RegisterExportsTest, I2CSetUpFailureStopsTheTransfer) {
  camera->State()->registerFailures = 10;  // the first write's every try
  EXPECT_EQ(QEL_SetI2CValue(Request(1, 2, 3, 4, 5), 0x3001, 0x5A), kFault);
  // The set-up write never succeeds, so nothing is written.
  EXPECT_TRUE(camera->Writes().empty());
}

TEST_F(RegisterExportsTest, I2CExSingleFormKeepsTheLowByte) {
  camera->Register(2, 0x0033) = 0xABCD;
  // Byte 0 holds the register address; byte 1 receives the low byte of 0xABCD, which is 0xCD.
  uint8_t data[6] = {0x33, 0, 0, 0, 0, 0};
  EXPECT_EQ(QEL_GetI2CValueEx(Request(0x78, 1, 0, 0, 0), data), 0);
  EXPECT_EQ(data[1], 0xCD);
}

TEST_F(RegisterExportsTest, I2CExMultiByteOrder) {
  uint8_t out[6] = {0x30, 0x0A, 0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(QEL_SetI2CValueEx(Request(0x78, 0x10, 0x20, 0x05, 0x06), out), 0);
  // Bytes 0 and 1 make the register address 0x300A, and bytes 2 to 5 go out as two big-endian
  // words. D0D5 = 1 then starts the write.
  EXPECT_EQ(camera->Writes(), (Writes{{0xD109, 0x7810}, {0xD10A, 0x2000}, {0xD10F, 0x0506},
                                      {0xD0D2, 0x300A}, {0xD0D3, 0x1122}, {0xD0D4, 0x3344},
                                      {0xD0D5, 1}}));
  camera->Mark();
  // The read command fetches the data words from the sensor's registers behind the bridge.
  const uint8_t sensor[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  for (int i = 0; i < 4; ++i) camera->Register(3, static_cast<uint16_t>(0x300B + i)) = sensor[i];
  uint8_t in[6] = {0x30, 0x0B, 0, 0, 0, 0};
  EXPECT_EQ(QEL_GetI2CValueEx(Request(0x78, 0x10, 0x20, 0x05, 0x06), in), 0);
  // The read sends the set-up without D10F, writes only the address, and starts with D0D5 = 2. It
  // then returns one byte from each of the four sensor registers into bytes 2 to 5.
  EXPECT_EQ(camera->Writes(), (Writes{{0xD109, 0x7810}, {0xD10A, 0x2000}, {0xD0D2, 0x300B},
                                      {0xD0D5, 2}}));
  const uint8_t expected[6] = {0x30, 0x0B, 0xA1, 0xB2, 0xC3, 0xD4};
  EXPECT_EQ(std::memcmp(in, expected, 6), 0);
}

TEST_F(RegisterExportsTest, EepromRoundTripAndCountZero) {
  int32_t bytes[4] = {0x10, 0x20, 0x30, 0x40};
  EXPECT_EQ(QEL_SetEEPROMData(bytes, 4, 0x80), 0);
  // 4 bytes written from 0x80 put the second one, 0x20, at 0x81.
  EXPECT_EQ(camera->State()->eeprom[0x81], 0x20);
  uint32_t back[4] = {};
  EXPECT_EQ(QEL_GetEEPROMData(back, 4, 0x80), 0);
  EXPECT_EQ(back[3], 0x40u);
  camera->Mark();
  EXPECT_EQ(QEL_SetEEPROMData(bytes, 0, 0x10), 0);
  // With a count of zero the start address is still written, and nothing else.
  EXPECT_EQ(camera->Writes(), (Writes{{0x204, 0x10}}));
}

TEST_F(RegisterExportsTest, EepromLoopStopsAtTheFirstFailure) {
  camera->State()->valueFailures = 10 * 3;  // the address write, and more
  int32_t bytes[4] = {1, 2, 3, 4};
  // The address write fails on every try, so the call returns -2 before any data is written.
  EXPECT_EQ(QEL_SetEEPROMData(bytes, 4, 0), -2);
  camera->State()->valueFailures = 0;
  EXPECT_TRUE(camera->Writes().empty());
}

TEST_F(RegisterExportsTest, EepromVersionCases) {
  char buffer[70];
  std::memset(buffer, 'x', sizeof(buffer));
  // A 63-byte buffer is refused with -4, yet byte 62 is set to zero. Byte 63 shows nothing was
  // written past it.
  EXPECT_EQ(QEL_GetEEPROMVersion(buffer, 63), -4);
  EXPECT_EQ(buffer[62], 0);
  EXPECT_EQ(buffer[63], 'x');

  const char text[] = "QEL 3MP v1.2";
  // 64 bytes from EEPROM address 192: the text padded with spaces, plus 0x7F at offset 20 and '#'
  // at offset 21.
  std::memset(camera->State()->eeprom + 192, 0x20, 64);
  std::memcpy(camera->State()->eeprom + 192, text, sizeof(text) - 1);
  camera->State()->eeprom[192 + 20] = 0x7F;
  camera->State()->eeprom[192 + 21] = '#';
  camera->Mark();
  EXPECT_EQ(QEL_GetEEPROMVersion(buffer, sizeof(buffer)), 0);  // type code 0x57: 256 bytes
  EXPECT_EQ(std::string(buffer, 12), text);
  EXPECT_EQ(buffer[20], ' ');
  EXPECT_EQ(buffer[21], '#');
  // 0x7F comes back as a space while '#' is kept, and the 64 bytes end with a terminator at index
  // 64.
  EXPECT_EQ(buffer[64], 0);
  int reads = 0;
  for (const auto& e : camera->Journal())
    reads += e.op == static_cast<uint8_t>(qel::sim::SimPortOp::GetValue) && e.address == 0x206;
  // One address write of 192, then 64 single reads of 0x206.
  EXPECT_EQ(reads, 64);
  EXPECT_EQ(camera->Writes(), (Writes{{0x204, 192}}));

  // The whole code is the type: 0x1050 is none of the table's (its low byte would be 2048 bytes),
  // so the version is read from -64, as for no EEPROM.
  camera->Register(2, 0x409) = 0x1050;
  camera->Mark();
  EXPECT_EQ(QEL_GetEEPROMVersion(buffer, sizeof(buffer)), 0);
  // 0xFFC0 is -64 in 16 bits.
  EXPECT_EQ(camera->Writes(), (Writes{{0x204, 0xFFC0}}));
}

TEST_F(RegisterExportsTest, BlockModeIsRefused) {
  int32_t buffer[4] = {};
  EXPECT_EQ(QEL_GetEEPROMBlockData(buffer, 4, 0), static_cast<int32_t>(E_FAIL));
  EXPECT_EQ(ReadToEEPROM(buffer, 4, 0), static_cast<int32_t>(E_FAIL));
  // Block mode fails with E_FAIL and never touches the port.
  EXPECT_TRUE(camera->Journal().empty());
}

TEST_F(RegisterExportsTest, GpioPortsAndRefusals) {
  for (int32_t port = 0; port < 4; ++port) {
    SCOPED_TRACE(port);
    EXPECT_EQ(QEL_SetGPIOValue(port, 0x1C0 + port), 0);
    // Port n is register 0x207 + n, and only the low byte is kept: 0x1C0 + n is stored as 0xC0 +
    // n.
    EXPECT_EQ(camera->Register(2, static_cast<uint16_t>(0x207 + port)), 0xC0 + port);
    uint8_t v = 0;
    EXPECT_EQ(QEL_GetGPIOValue(port, &v), 0);
    EXPECT_EQ(v, 0xC0 + port);
  }
  camera->Mark();
  uint8_t v = 0;
  // Ports 4 and -1 are refused with -4 and no port access.
  EXPECT_EQ(QEL_GetGPIOValue(4, &v), -4);
  EXPECT_EQ(QEL_SetGPIOValue(-1, 0), -4);
  EXPECT_TRUE(camera->Journal().empty());
  camera->State()->valueFailures = qel::sim::kAllRequests;
  EXPECT_EQ(QEL_GetGPIOValue(0, &v), kFault);
  // A failed read sets the output to 0xFF.
  EXPECT_EQ(v, 0xFF);
  EXPECT_EQ(QEL_SetGPIOValue(0, 1), kFault);
  camera->State()->valueFailures = 0;
}

TEST_F(RegisterExportsTest, LedOnClearsBitTwoAndWritesNothingAfterAFailedRead) {
  camera->Register(2, 0x20A) = 0xFF;
  EXPECT_EQ(QEL_LEDOn(), 0);
  // 0xFF becomes 0xFB: turning the LED on clears bit 2 (0x04).
  EXPECT_EQ(camera->Register(2, 0x20A), 0xFB);
  camera->Mark();
  camera->State()->valueFailures = 10;
  EXPECT_EQ(QEL_LEDOn(), kFault);
  camera->State()->valueFailures = 0;
  // The read-modify-write stops at the failed read, so nothing is written.
  EXPECT_TRUE(camera->Writes().empty());
}

TEST_F(RegisterExportsTest, Versions) {
  uint32_t chip = 0;
  EXPECT_EQ(QEL_GetFWVersion(&chip), 0);
  EXPECT_EQ(chip, 0x31u);
  int32_t dsp = -1;
  EXPECT_EQ(GetDSPType(&dsp), 0);
  EXPECT_EQ(dsp, 0);
  int32_t revision = 77;  // no hardware ID: no revision text
  EXPECT_EQ(GetFirmwareVersion(&revision), 0);
  // The simulated camera has no hardware ID, so the revision output keeps 77.
  EXPECT_EQ(revision, 77);
}

TEST_F(RegisterExportsTest, NullOutputsAreRefused) {
  const I2CRequest r{};
  int32_t one = 0;
  const int32_t results[] = {
      QEL_GetDriverType(nullptr),           QEL_GetDriverTypeByIdx(nullptr, 0),
      QEL_GetVIDPID(nullptr, &one),         QEL_GetVIDPIDByIdx(&one, nullptr, 0),
      QEL_GetDevicePathByIdx(nullptr, 0),   QEL_GetDevicePathByIdxU(nullptr, 0),
      QEL_GetPropertyValue(0x213, nullptr), QEL_GetPropertyValueByIdx(0x213, nullptr, 0),
      QEL_GetI2CValue(r, 0x3001, nullptr),  QEL_GetI2CValueEx(r, nullptr),
      QEL_SetI2CValueEx(r, nullptr),        QEL_GetEEPROMData(nullptr, 4, 0),
      QEL_SetEEPROMData(nullptr, 4, 0),     QEL_GetEEPROMVersion(nullptr, 64),
      QEL_GetGPIOValue(0, nullptr),         QEL_GetFWVersion(nullptr),
      GetFirmwareVersion(nullptr),          GetDSPType(nullptr),
  };
  // Every null output gives -4, and the journal shows that none of the calls reached the port.
  for (size_t i = 0; i < sizeof(results) / sizeof(results[0]); ++i)
    EXPECT_EQ(results[i], -4) << "call " << i;
  EXPECT_TRUE(camera->Journal().empty());
}

}  // namespace

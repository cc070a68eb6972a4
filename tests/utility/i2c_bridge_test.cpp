// The I2C exports in round trips through the simulated camera's bridge to its
// sensor registers.
#include <gtest/gtest.h>

#include <array>

#include "qel_utility.h"
#include "utility_world.h"

using namespace utility_test;

namespace {

// The slave address the simulated sensor answers at; transfers to any other address, such as 0x42
// below, reach no device.
constexpr uint8_t kSensorAddress = 0x78;
using Bytes = std::array<uint8_t, 6>;

// Puts the slave in byte 0 and the transfer form in byte 1. The tests use form 0x10 for the
// six-byte block, 2 for one register through QEL_Get/SetI2CValue, and 1 for the Ex exports' single
// form.
I2CRequest Request(uint8_t slave, uint8_t form = 0x10) {
  I2CRequest r{};
  r.bytes[0] = slave;
  r.bytes[1] = form;
  r.bytes[2] = 0x20;
  return r;
}

class I2cBridgeTest : public PluggedCameraTest {
 protected:
  // Reads bank 3 of the simulated camera, where the sensor registers live, so what a transfer left
  // there is seen without going through the library.
  uint16_t Sensor(uint16_t address) { return camera->Register(3, address); }
  // The register address goes in high byte first and the four data bytes start at zero for the
  // library to fill. For 0x3021 the call starts with {0x30, 0x21, 0, 0, 0, 0}.
  Bytes BlockRead(uint16_t address, int32_t* result = nullptr) {
    Bytes data{static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    const int32_t r = QEL_GetI2CValueEx(Request(kSensorAddress), data.data());
    if (result) *result = r;
    return data;
  }
};

TEST_F(I2cBridgeTest, BlockWriteReachesFourSensorRegistersHighByteFirst) {
  Bytes out{0x30, 0x02, 0x01, 0x23, 0x45, 0x67};
  ASSERT_EQ(QEL_SetI2CValueEx(Request(kSensorAddress), out.data()), 0);
  EXPECT_EQ(Sensor(0x3002), 0x01);
  EXPECT_EQ(Sensor(0x3003), 0x23);
  EXPECT_EQ(Sensor(0x3004), 0x45);
  EXPECT_EQ(Sensor(0x3005), 0x67);
  // The block carries exactly four data bytes, so the register after them stays zero.
  EXPECT_EQ(Sensor(0x3006), 0x00);

  // The controller reaches the same sensor registers through bank 3.
  uint32_t value = 0;
  // Property 0xD160 selects the bank that property reads go to; with 3, property 0x3003 is the
  // sensor register the block wrote.
  ASSERT_EQ(QEL_SetPropertyValue(0xD160, 3), 0);
  ASSERT_EQ(QEL_GetPropertyValue(0x3003, &value), 0);
  EXPECT_EQ(value, 0x23u);
  // Puts the selector back to 2, the bank the other property reads in these tests use.
  ASSERT_EQ(QEL_SetPropertyValue(0xD160, 2), 0);
}

TEST_F(I2cBridgeTest, BlockRoundTrips) {
  const Bytes cases[] = {
      {0x30, 0x10, 0x12, 0x34, 0x56, 0x78},
      {0x30, 0x10, 0x00, 0xFF, 0xFF, 0x00},
      {0x3A, 0x00, 0x80, 0x01, 0x7F, 0xFE},
      {0xFF, 0xFE, 0x11, 0x22, 0x33, 0x44},  // the sensor address wraps at 16 bits
  };
  for (const Bytes& out : cases) {
    SCOPED_TRACE(testing::Message() << "address " << std::hex << (out[0] << 8 | out[1]));
    Bytes written = out;
    ASSERT_EQ(QEL_SetI2CValueEx(Request(kSensorAddress), written.data()), 0);
    EXPECT_EQ(written, out);  // the caller's bytes stay as they were
    int32_t result = -1;
    // The address is rebuilt from the first two bytes, so each case reads back the six bytes it
    // wrote.
    EXPECT_EQ(BlockRead(static_cast<uint16_t>(out[0] << 8 | out[1]), &result), out);
    EXPECT_EQ(result, 0);
  }
  // The last case wrote 0x11 at 0xFFFE and 0x22 at 0xFFFF, then wrapped to put 0x33 at 0x0000 and
  // 0x44 at 0x0001.
  EXPECT_EQ(Sensor(0xFFFF), 0x22);
  EXPECT_EQ(Sensor(0x0000), 0x33);
}

TEST_F(I2cBridgeTest, BlockReadStartsAtItsOwnAddress) {
  Bytes out{0x30, 0x20, 0xA0, 0xA1, 0xA2, 0xA3};
  ASSERT_EQ(QEL_SetI2CValueEx(Request(kSensorAddress), out.data()), 0);
  // Set straight in the bank, one past the block written above, so the read's fourth byte shows it
  // came from 0x3024.
  camera->Register(3, 0x3024) = 0xA4;
  EXPECT_EQ(BlockRead(0x3021), (Bytes{0x30, 0x21, 0xA1, 0xA2, 0xA3, 0xA4}));
}

TEST_F(I2cBridgeTest, NoDeviceAtAnotherSlaveAddress) {
  camera->Register(3, 0x3030) = 0x5A;
  Bytes out{0x30, 0x30, 0x11, 0x22, 0x33, 0x44};
  // The write at the wrong address still reports 0, yet the sensor register keeps its 0x5A.
  EXPECT_EQ(QEL_SetI2CValueEx(Request(0x42), out.data()), 0);
  EXPECT_EQ(Sensor(0x3030), 0x5A);
  Bytes in{0x30, 0x30};
  EXPECT_EQ(QEL_GetI2CValueEx(Request(0x42), in.data()), 0);
  EXPECT_EQ(in, (Bytes{0x30, 0x30, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(I2cBridgeTest, FailedDataReadIsTheResultAndLeavesTheBytes) {
  camera->Register(3, 0x3040) = 0x12;
  // Every read request fails until this is cleared right after the call, so only the call under
  // test sees the failures.
  camera->State()->readFailures = qel::sim::kAllRequests;
  int32_t result = 0;
  const Bytes in = BlockRead(0x3040, &result);
  camera->State()->readFailures = 0;
  EXPECT_EQ(result, kFault);
  EXPECT_EQ(in, (Bytes{0x30, 0x40, 0, 0, 0, 0}));
  // The transfer itself went out; only its data could not be fetched.
  EXPECT_EQ(camera->Register(2, 0xD0D5), 2);
}

TEST_F(I2cBridgeTest, SingleRegisterRoundTrips) {
  uint32_t value = 0;
  ASSERT_EQ(QEL_SetI2CValue(Request(kSensorAddress, 2), 0x3050, 0xBEEF), 0);
  ASSERT_EQ(QEL_GetI2CValue(Request(kSensorAddress, 2), 0x3050, &value), 0);
  EXPECT_EQ(value, 0xBEEFu);

  // The unprefixed pair takes the same request, register and value as the QEL_ pair.
  EXPECT_EQ(WriteDataToI2C(Request(kSensorAddress, 2), 0x3051, 0x00A5), 0);
  value = 0;
  EXPECT_EQ(ReadDataFromI2C(Request(kSensorAddress, 2), 0x3051, &value), 0);
  EXPECT_EQ(value, 0x00A5u);

  // The Ex exports' single form: register data[0], its low byte in data[1].
  uint8_t out[6] = {0x52, 0x7E};
  // Register 0x52 in data[0] gets 0x7E from data[1].
  ASSERT_EQ(QEL_SetI2CValueEx(Request(kSensorAddress, 1), out), 0);
  uint8_t in[6] = {0x52, 0};
  ASSERT_EQ(QEL_GetI2CValueEx(Request(kSensorAddress, 1), in), 0);
  EXPECT_EQ(in[1], 0x7E);
}

TEST_F(I2cBridgeTest, FailedSingleReadIsTheResult) {
  ASSERT_EQ(QEL_SetI2CValue(Request(kSensorAddress, 2), 0x3060, 0x1234), 0);
  camera->State()->readFailures = qel::sim::kAllRequests;
  uint32_t value = 0;
  const int32_t single = QEL_GetI2CValue(Request(kSensorAddress, 2), 0x3060, &value);
  uint8_t in[6] = {0x60, 0x99};
  const int32_t ex = QEL_GetI2CValueEx(Request(kSensorAddress, 1), in);
  camera->State()->readFailures = 0;
  EXPECT_EQ(single, kFault);
  EXPECT_EQ(ex, kFault);
  // The Ex read's value byte keeps the 0x99 it held before the call.
  EXPECT_EQ(in[1], 0x99);
}

}  // namespace

// Register, I2C, EEPROM, GPIO, LED and version exports: thin protocols over the device's register
// access. A step that fails ends its protocol and its result is passed on; 1 (a device without a
// usable driver) counts as a failure too.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "library_state.h"
#include "qel_utility.h"

using namespace qel::utility;

namespace {

// I2C transfers go through these controller registers. The target is set first (I2CSetUp), then
// the address and data words, and the command word is written last.
constexpr uint32_t kI2CSlaveRegister = 0xD109, kI2CSubRegister = 0xD10A, kI2CModeRegister = 0xD10F;
constexpr uint32_t kI2CAddressWord = 0xD0D2, kI2CDataWord1 = 0xD0D3, kI2CDataWord2 = 0xD0D4,
                   kI2CCommand = 0xD0D5;
constexpr uint32_t kI2CCommandWrite = 1, kI2CCommandRead = 2;
constexpr uint32_t kEepromAddress = 0x204, kEepromData = 0x206, kEepromType = 0x409;
constexpr uint32_t kGpioPort0 = 0x207, kLedPort = 0x20A, kLedOffBit = 0x04;
constexpr uint32_t kChipVersion = 0x213;
constexpr int32_t kEepromVersionBytes = 64;

// Only S_OK counts as success here. S_FALSE, or any other nonzero code, also ends a protocol and
// is returned to the caller as it is.
bool Failed(HRESULT hr) { return hr != S_OK; }

// High byte first: Word(0x12, 0x34) is 0x1234.
uint32_t Word(uint8_t high, uint8_t low) { return static_cast<uint32_t>(high) << 8 | low; }

// Bytes 0 and 1 fill the slave register, and byte 2 goes into the sub register's high half; bytes
// 0x42, 1, 0x10 give 0x4201 and 0x1000. Bytes 21 and 22 reach the mode register only with
// withMode. The first failed write ends it.
HRESULT I2CSetUp(QuorvelADevice* d, const I2CRequest& r, bool withMode) {
  HRESULT hr = d->WriteRegister(kI2CSlaveRegister, Word(r.bytes[0], r.bytes[1]));
  if (Failed(hr)) return hr;
  hr = d->WriteRegister(kI2CSubRegister, Word(r.bytes[2], 0));
  if (Failed(hr) || !withMode) return hr;
  return d->WriteRegister(kI2CModeRegister, Word(r.bytes[21], r.bytes[22]));
}

// A byte transfer's failure is -2, except that a register port held past its wait by another
// caller says so (HRESULT_FROM_WIN32(WAIT_TIMEOUT)), as the register exports do.
int32_t EepromResult(HRESULT hr) {
  // So S_OK gives 0, S_FALSE gives 1 and E_FAIL gives -2.
  if (hr == HRESULT_FROM_WIN32(WAIT_TIMEOUT)) return static_cast<int32_t>(hr);
  return FAILED(hr) ? -2 : static_cast<int32_t>(hr);
}

// Maps the type code read from kEepromType to a size in bytes; an unknown code gives 0.
uint32_t EepromSize(uint32_t typeCode) {
  switch (typeCode) {
    case 0x50: return 2048;
    case 0x51: return 4096;
    case 0x52:
    case 0x53: return 32768;
    case 0x54: return 1024;
    case 0x55: return 8192;
    case 0x56: return 16384;
    case 0x57: return 256;
    default: return 0;
  }
}

// Block transfers are refused on every device. With no device the result is 1, as from the other
// guards; otherwise the message is printed and E_FAIL, a negative number, is returned.
int32_t BlockModeRefusal() {
  if (!GuardDevice0()) return 1;
  std::fputs("Only QuorvelB and QuorvelC supports block mode.", stdout);
  std::fflush(stdout);
  return static_cast<int32_t>(E_FAIL);
}

}  // namespace

QEL_API int32_t QEL_CALL QEL_GetPropertyValue(uint32_t address, uint32_t* value) {
  // A null output pointer gives -4, checked before the device guard, as elsewhere in this file.
  if (!value) return -4;
  QuorvelADevice* d = GuardDevice0();
  return d ? d->ReadRegister(address, value) : 1;
}

QEL_API int32_t QEL_CALL QEL_SetPropertyValue(uint32_t address, uint32_t value) {
  QuorvelADevice* d = GuardDevice0();
  return d ? d->WriteRegister(address, value) : 1;
}

QEL_API int32_t QEL_CALL QEL_GetPropertyValueByIdx(uint32_t address, uint32_t* value,
                                                   int32_t index) {
  if (!value) return -4;
  QuorvelADevice* d = GuardDeviceByIdx(index);
  return d ? d->ReadRegister(address, value) : 1;
}

QEL_API int32_t QEL_CALL QEL_SetPropertyValueByIdx(uint32_t address, uint32_t value,
                                                   int32_t index) {
  QuorvelADevice* d = GuardDeviceByIdx(index);
  return d ? d->WriteRegister(address, value) : 1;
}

// The leading argument is ignored. This alias and the sensor-register ones below reach device 0
// exactly as the property exports do.
QEL_API int32_t QEL_CALL QEL_GetValue(int32_t, uint32_t address, uint32_t* value) {
  return QEL_GetPropertyValue(address, value);
}

QEL_API int32_t QEL_CALL QEL_SetValue(int32_t, uint32_t address, uint32_t value) {
  return QEL_SetPropertyValue(address, value);
}

QEL_API int32_t QEL_CALL QEL_GetSensorRegister(uint32_t address, uint32_t* value) {
  return QEL_GetPropertyValue(address, value);
}

QEL_API int32_t QEL_CALL QEL_SetSensorRegister(uint32_t address, uint32_t value) {
  return QEL_SetPropertyValue(address, value);
}

QEL_API int32_t QEL_CALL QEL_GetI2CValue(I2CRequest request, uint32_t reg, uint32_t* value) {
  if (!value) return -4;
  QuorvelADevice* d = GuardDevice0();
  if (!d) return 1;
  const HRESULT hr = I2CSetUp(d, request, true);
  return Failed(hr) ? hr : d->ReadRegister(reg, value);
}

QEL_API int32_t QEL_CALL QEL_SetI2CValue(I2CRequest request, uint32_t reg, uint32_t value) {
  QuorvelADevice* d = GuardDevice0();
  if (!d) return 1;
  const HRESULT hr = I2CSetUp(d, request, true);
  return Failed(hr) ? hr : d->WriteRegister(reg, value);
}

QEL_API int32_t QEL_CALL QEL_GetI2CValueEx(I2CRequest request, uint8_t* data) {
  if (!data) return -4;
  // When bytes[1] is 1, data[0] is the register and data[1] receives the low byte of its value.
  // Otherwise data[0..1] form the address word and data[2..5] receive two words.
  if (request.bytes[1] == 1) {
    uint32_t value = 0;
    const int32_t r = QEL_GetI2CValue(request, data[0], &value);
    // data[1] is written only on success, so a failed read leaves the caller's byte as it was.
    if (r == 0) data[1] = static_cast<uint8_t>(value);
    return r;
  }
  QuorvelADevice* d = GuardDevice0();
  if (!d) return 1;
  // The read path skips the mode-register write that the write path makes.
  HRESULT hr = I2CSetUp(d, request, false);
  if (!Failed(hr)) hr = d->WriteRegister(kI2CAddressWord, Word(data[0], data[1]));
  if (!Failed(hr)) hr = d->WriteRegister(kI2CCommand, kI2CCommandRead);
  if (Failed(hr)) return hr;
  uint32_t first = 0, second = 0;
  hr = d->ReadRegister(kI2CDataWord1, &first);
  if (Failed(hr)) return hr;
  hr = d->ReadRegister(kI2CDataWord2, &second);
  if (Failed(hr)) return hr;
  // Each word is unpacked high byte first: first = 0x1234 puts 0x12 in data[2] and 0x34 in
  // data[3].
  data[2] = static_cast<uint8_t>(first >> 8);
  data[3] = static_cast<uint8_t>(first);
  data[4] = static_cast<uint8_t>(second >> 8);
  data[5] = static_cast<uint8_t>(second);
  return 0;
}

QEL_API int32_t QEL_CALL QEL_SetI2CValueEx(I2CRequest request, uint8_t* data) {
  if (!data) return -4;
  // A single byte uses data[0] as the register and data[1] as the value. Otherwise six bytes are
  // packed into three words, the address and then two data words, before the write command.
  if (request.bytes[1] == 1) return QEL_SetI2CValue(request, data[0], data[1]);
  QuorvelADevice* d = GuardDevice0();
  if (!d) return 1;
  HRESULT hr = I2CSetUp(d, request, true);
  if (!Failed(hr)) hr = d->WriteRegister(kI2CAddressWord, Word(data[0], data[1]));
  if (!Failed(hr)) hr = d->WriteRegister(kI2CDataWord1, Word(data[2], data[3]));
  if (!Failed(hr)) hr = d->WriteRegister(kI2CDataWord2, Word(data[4], data[5]));
  if (!Failed(hr)) hr = d->WriteRegister(kI2CCommand, kI2CCommandWrite);
  return hr;
}

QEL_API int32_t QEL_CALL ReadDataFromI2C(I2CRequest request, uint32_t reg, uint32_t* value) {
  return QEL_GetI2CValue(request, reg, value);
}

QEL_API int32_t QEL_CALL WriteDataToI2C(I2CRequest request, uint32_t reg, uint32_t value) {
  return QEL_SetI2CValue(request, reg, value);
}

QEL_API int32_t QEL_CALL QEL_SetEEPROMData(int32_t* values, int32_t count, int32_t address) {
  // A null buffer is accepted only with a count of zero or less, and then only the start address
  // is written.
  if (!values && count > 0) return -4;
  QuorvelADevice* d = GuardDevice0();
  if (!d) return 1;
  Sleep(10);
  HRESULT hr = d->WriteRegister(kEepromAddress, static_cast<uint32_t>(address));
  // The address is set once, then the data register is written once per value. The loop stops at
  // the first result that is not S_OK, and that result goes through EepromResult.
  for (int32_t i = 0; !Failed(hr) && i < count; ++i)
    hr = d->WriteRegister(kEepromData, static_cast<uint32_t>(values[i]));
  return EepromResult(hr);
}

QEL_API int32_t QEL_CALL QEL_GetEEPROMData(uint32_t* values, int32_t count, int32_t address) {
  if (!values && count > 0) return -4;
  QuorvelADevice* d = GuardDevice0();
  if (!d) return 1;
  Sleep(10);
  HRESULT hr = d->WriteRegister(kEepromAddress, static_cast<uint32_t>(address));
  // On a failed read, the entries before the failing index are filled and the rest stay as they
  // were.
  for (int32_t i = 0; !Failed(hr) && i < count; ++i) hr = d->ReadRegister(kEepromData, &values[i]);
  return EepromResult(hr);
}

QEL_API int32_t QEL_CALL QEL_GetEEPROMVersion(char* buffer, int32_t length) {
  if (!buffer) return -4;
  // The whole buffer is cleared first, so a refused or failed call with a positive length leaves
  // an empty string.
  if (length > 0) std::memset(buffer, 0, static_cast<size_t>(length));
  if (length < kEepromVersionBytes) return -4;
  QuorvelADevice* d = GuardDevice0();
  if (!d) return 1;
  uint32_t type = 0;
  HRESULT hr = d->ReadRegister(kEepromType, &type);
  if (Failed(hr)) return EepromResult(hr);
  // The version is the last 64 bytes of the EEPROM: type 0x50 (2048 bytes) gives a start of 1984.
  const int32_t start = static_cast<int32_t>(EepromSize(type)) - kEepromVersionBytes;
  uint32_t values[kEepromVersionBytes] = {};
  const int32_t r = QEL_GetEEPROMData(values, kEepromVersionBytes, start);
  if (r != 0) return r;
  for (int i = 0; i < kEepromVersionBytes; ++i)
    buffer[i] = values[i] >= 0x21 && values[i] <= 0x7E ? static_cast<char>(values[i]) : ' ';
  return 0;
}

// The arguments are ignored; ReadToEEPROM and WriteToEEPROM below end up here too.
QEL_API int32_t QEL_CALL QEL_GetEEPROMBlockData(int32_t*, int32_t, int32_t) {
  return BlockModeRefusal();
}

QEL_API int32_t QEL_CALL QEL_SetEEPROMBlockData(char*, int32_t, int32_t) {
  return BlockModeRefusal();
}

QEL_API int32_t QEL_CALL ReadToEEPROM(int32_t* buffer, int32_t length, int32_t address) {
  return QEL_GetEEPROMBlockData(buffer, length, address);
}

QEL_API int32_t QEL_CALL WriteToEEPROM(char* buffer, int32_t length, int32_t address) {
  return QEL_SetEEPROMBlockData(buffer, length, address);
}

QEL_API int32_t QEL_CALL QEL_GetGPIOValue(int32_t port, uint8_t* value) {
  if (!value) return -4;
  QuorvelADevice* d = GuardDevice0();
  if (!d) return 1;
  // The port is checked after the guard, so with no device a bad port still gives 1, not -4. Ports
  // 0 to 3 map to registers 0x207 to 0x20A, so port 3 is kLedPort.
  if (port < 0 || port > 3) return -4;
  uint32_t v = 0xFF;
  const HRESULT hr = d->ReadRegister(kGpioPort0 + static_cast<uint32_t>(port), &v);
  *value = static_cast<uint8_t>(v);
  // *value is written even when the read failed, with whatever v holds then.
  return hr;
}

QEL_API int32_t QEL_CALL QEL_SetGPIOValue(int32_t port, int32_t value) {
  QuorvelADevice* d = GuardDevice0();
  if (!d) return 1;
  if (port < 0 || port > 3) return -4;
  // Only the low 8 bits of value are written: 0x1FF writes 0xFF.
  return d->WriteRegister(kGpioPort0 + static_cast<uint32_t>(port),
                          static_cast<uint32_t>(value) & 0xFF);
}

QEL_API int32_t QEL_CALL QEL_LEDOn() {
  QuorvelADevice* d = GuardDevice0();
  if (!d) return 1;
  uint32_t value = 0;
  const HRESULT hr = d->ReadRegister(kLedPort, &value);
  if (Failed(hr)) return hr;
  // Read-modify-write that clears only the off bit within the low byte: 0x0F becomes 0x0B. A
  // failed read writes nothing.
  return d->WriteRegister(kLedPort, value & ~kLedOffBit & 0xFF);
}

QEL_API int32_t QEL_CALL QEL_GetFWVersion(uint32_t* version) {
  if (!version) return -4;
  QuorvelADevice* d = GuardDevice0();
  return d ? d->ReadRegister(kChipVersion, version) : 1;
}

QEL_API int32_t QEL_CALL GetFirmwareVersion(int32_t* version) {
  if (!version) return -4;
  if (!GuardDevice0()) return 1;
  unsigned int v = 0;
  // The version comes from the pool's revision string read as hex, not from a register: "1A" gives
  // 26. Text that does not parse leaves *version as it was and still returns 0.
  if (std::swscanf(g_pQuorvelAPool->m_strRev.c_str(), L"%x", &v) == 1)
    *version = static_cast<int32_t>(v);
  return 0;
}

QEL_API int32_t QEL_CALL GetDSPType(int32_t* type) {
  if (!type) return -4;
  QuorvelADevice* d = GuardDevice0();
  if (!d) return 1;
  *type = d->m_nDspType;
  return 0;
}

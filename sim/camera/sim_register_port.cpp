/*
 * Emulates the camera's register port, reached two ways: KsProperty requests on the extension unit
 * (RegisterPortRequest), and the vendor driver's property requests (VendorPortRequest). A vendor
 * request either reaches the vendor camera controls or is rebuilt as a KSP_NODE request and passed
 * to the same port. Each port access has two steps: a SET with no address pending stores the
 * address, then the next SET writes a value or a GET reads the addressed register.
 * portAddressPending carries that state between calls. Every port request, refused or not, is
 * appended to the shared ring journal, and fault counters in the state can fail chosen requests
 * first.
 */
#include "sim_register_port.h"
#include "sim_vga_sensor.h"

#include "sim_i2c_bridge.h"

#include <vfwmsgs.h>

#include <cstring>

namespace qel::sim {
namespace {

// The bank select value always lives in the bank 0 row, whichever bank is current.
uint16_t CurrentBank(const SimCameraState* s) { return s->registers[0][BankSelectRegister]; }

uint16_t& Register(SimCameraState* s, uint16_t address, uint16_t bank) {
  // The bank register has one home whatever the bank.
  if (address == BankSelectRegister) return s->registers[0][BankSelectRegister];
  return s->registers[bank][address];
}

HRESULT Journal(SimCameraState* s, uint16_t bank, SimPortOp op, uint16_t address, uint16_t value,
                HRESULT hr) {
  // The slot is journalCount modulo kSimJournalSize, so once the ring is full the oldest entry is
  // overwritten; seq numbers entries from 1, with the first going into slot 0.
  SimJournalEntry& e = s->journal[s->journalCount % kSimJournalSize];
  e.seq = ++s->journalCount;
  e.op = static_cast<uint8_t>(op);
  e.bank = static_cast<uint8_t>(bank);
  e.address = address;
  e.value = value;
  e.dataLength = 0;
  e.hresult = static_cast<int32_t>(hr);
  e.process = GetCurrentProcessId();
  e.thread = GetCurrentThreadId();
  // Returning hr lets a caller journal and return in one statement.
  return hr;
}

}  // namespace

// Power-on values: every register zeroed, then the common presets, then the VGA sensor presets for
// that model, which override a common preset at the same bank and address. Clearing
// portAddressPending makes the next SET an address step.
void ResetRegisters(SimCameraState* s) {
  std::memset(s->registers, 0, sizeof(s->registers));
  for (const SimRegisterPreset& p : kSimRegisterPresets) s->registers[p.bank][p.address] = p.value;
  if (s->model == static_cast<uint32_t>(SimModel::VgaSensor))
    for (const SimRegisterPreset& p : kSimVgaSensorPresets) s->registers[p.bank][p.address] = p.value;
  s->portAddressPending = 0;
  s->portAddress = 0;
  s->eepromAddress = 0;
}

uint32_t SimEepromSize(uint16_t typeCode) {
  switch (typeCode) {
    case 0x50: return 2048;
    case 0x51: return 4096;
    case 0x52:
    case 0x53: return 32768;
    case 0x54: return 1024;
    case 0x55: return 8192;
    case 0x56: return 16384;
    case 0x57: return 256;
    // A type code of 0 means no EEPROM; the data register then reads 0xFF and ignores writes.
    default: return 0;
  }
}

namespace {

HRESULT PortRequest(SimCameraState* s, const KSPROPERTY* property, ULONG propertyLength, void* data,
                    ULONG dataLength, ULONG* bytesReturned) {
  // Zeroed before any early return, so refused requests report no bytes unless the buffer check
  // sets the size.
  if (bytesReturned) *bytesReturned = 0;
  // The journal records the bank in effect when the request arrived.
  const uint16_t bankBefore = CurrentBank(s);
  // This lambda shadows Journal. It records bankBefore rather than the bank after a bank-select
  // write, then stores the caller's data length, capped at 0xFFFF, in the entry just written (slot
  // journalCount - 1).
  auto Journal = [&](SimCameraState* st, SimPortOp o, uint16_t a, uint16_t v, HRESULT hr) {
    qel::sim::Journal(st, bankBefore, o, a, v, hr);
    st->journal[(st->journalCount - 1) % kSimJournalSize].dataLength =
        static_cast<uint16_t>(dataLength > 0xFFFF ? 0xFFFF : dataLength);
    return hr;
  };
  const bool isSet = property && propertyLength >= sizeof(KSPROPERTY) &&
                     (property->Flags & KSPROPERTY_TYPE_SET);
  // What this request would be, for the journal of refused ones.
  SimPortOp op = isSet ? (s->portAddressPending ? SimPortOp::SetValue : SimPortOp::SetAddress)
                       : SimPortOp::GetValue;
  // A refused address step journals address 0, because its word has not been read yet.
  const uint16_t addr = op == SimPortOp::SetAddress ? 0 : s->portAddress;

  // The size checked is KSP_NODE's, because NodeId is read next.
  if (!property || propertyLength < sizeof(KSP_NODE)) return Journal(s, op, addr, 0, E_INVALIDARG);
  const auto* node = reinterpret_cast<const KSP_NODE*>(property);
  if (!IsEqualGUID(property->Set, kRegisterPropertySet))
    return Journal(s, op, addr, 0, HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND));
  if (property->Id != kRegisterControlId || node->NodeId != s->extensionUnitNode)
    return Journal(s, op, addr, 0, HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  if (property->Flags != kRegisterSetFlags && property->Flags != kRegisterGetFlags)
    return Journal(s, op, addr, 0, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  if (!data || dataLength < sizeof(uint16_t)) {
    // Tells the caller that the 2-byte word is the size needed.
    if (bytesReturned) *bytesReturned = sizeof(uint16_t);
    return Journal(s, op, addr, 0, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  }
  if (!s->plugged) return Journal(s, op, addr, 0, HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED));
  // In each fault counter, kAllRequests fails every request; any other count is used up one per
  // failed request. Register faults are checked first and cover every step; then come read,
  // refused-address and value faults. For example, registerFailures = 2 fails the next two
  // requests of any kind.
  if (s->registerFailures) {
    if (s->registerFailures != kAllRequests) --s->registerFailures;
    return Journal(s, op, addr, 0, static_cast<HRESULT>(s->registerFailHresult));
  }

  if (op == SimPortOp::GetValue && s->readFailures) {
    if (s->readFailures != kAllRequests) --s->readFailures;
    return Journal(s, op, addr, 0, static_cast<HRESULT>(s->registerFailHresult));
  }
  // This compares the pending portAddress only, so the fault hits that register in any bank.
  if (op != SimPortOp::SetAddress && s->refusedAddressFailures &&
      s->portAddress == s->refusedAddress) {
    if (s->refusedAddressFailures != kAllRequests) --s->refusedAddressFailures;
    return Journal(s, op, addr, 0, static_cast<HRESULT>(s->registerFailHresult));
  }
  if (op != SimPortOp::SetAddress && s->valueFailures) {
    if (s->valueFailures != kAllRequests) --s->valueFailures;
    return Journal(s, op, addr, 0, static_cast<HRESULT>(s->registerFailHresult));
  }

  uint16_t word;
  std::memcpy(&word, data, sizeof(word));
  // An address step touches no register and checks no bank.
  if (op == SimPortOp::SetAddress) {
    s->portAddress = word;
    s->portAddressPending = 1;
    return Journal(s, op, word, 0, S_OK);
  }
  const uint16_t bank = CurrentBank(s);
  // A value or read step ends the access. A later GET with no new address reads the same register
  // again.
  s->portAddressPending = 0;
  // A bank select value at or above kSimBanks makes every register except bank select unreachable;
  // bank select still answers, so it can be set back.
  if (s->portAddress != BankSelectRegister && bank >= kSimBanks)
    return Journal(s, op, s->portAddress, word, HRESULT_FROM_WIN32(ERROR_INVALID_ADDRESS));
  uint16_t& reg = Register(s, s->portAddress, bank);
  // A value written to the EEPROM address register also moves the EEPROM pointer; the register
  // itself is stored further down.
  if (bank == kEepromBank && s->portAddress == kEepromAddressRegister && op == SimPortOp::SetValue)
    s->eepromAddress = word;
  if (bank == kEepromBank && s->portAddress == kEepromDataRegister) {
    // The data register reaches the EEPROM byte at the address register, which then moves on;
    // without an EEPROM (unknown type code) it reads 0xFF and ignores writes.
    const uint32_t size = SimEepromSize(s->registers[kEepromBank][kEepromTypeRegister]);
    // For example, type code 0x57 gives 256 bytes, so eepromAddress 0x101 reaches byte 1. The
    // pointer advances after every data access, even without an EEPROM.
    const uint32_t at = size ? s->eepromAddress % size : 0;
    ++s->eepromAddress;
    if (op == SimPortOp::SetValue) {
      if (size) s->eeprom[at] = static_cast<uint8_t>(word);
      return Journal(s, op, s->portAddress, word, S_OK);
    }
    // The byte is widened to the 16-bit word, so the returned high byte is 0.
    const uint16_t byte = size ? s->eeprom[at] : 0xFF;
    std::memcpy(data, &byte, sizeof(byte));
    if (bytesReturned) *bytesReturned = sizeof(uint16_t);
    return Journal(s, op, s->portAddress, byte, S_OK);
  }
  if (op == SimPortOp::SetValue) {
    // The focus command register reads back 0 after a write, unless focusStuck is set, in which
    // case it keeps the written value.
    reg = bank == kFocusBank && s->portAddress == kFocusCommandRegister && !s->focusStuck ? 0 : word;
    // Writes to the I2C command register, in any bank, are stored and then forwarded to the
    // bridge.
    if (s->portAddress == kI2cCommandRegister) I2cBridgeCommand(s, bank, word);
    return Journal(s, op, s->portAddress, word, S_OK);
  }
  std::memcpy(data, &reg, sizeof(reg));
  if (bytesReturned) *bytesReturned = sizeof(uint16_t);
  return Journal(s, op, s->portAddress, reg, S_OK);
}

}  // namespace

HRESULT RegisterPortRequest(SimCameraState* s, const KSPROPERTY* property, ULONG propertyLength,
                            void* data, ULONG dataLength, ULONG* bytesReturned) {
  const HRESULT hr = PortRequest(s, property, propertyLength, data, dataLength, bytesReturned);
  // A refused request ends the access it belonged to: the port expects an address next.
  if (FAILED(hr)) s->portAddressPending = 0;
  return hr;
}

namespace {

// The index of a vendor control id (or its range id) in the state's tables; -1 for none.
int VendorControlIndex(uint32_t id, bool* range) {
  *range = (id & 0xFFFF0000u) == 0xF0000u;
  // The low 16 bits pick the control; a high half of 0xF marks a range query. For example, 0xF0865
  // is the range of index 1.
  switch (id & 0xFFFFu) {
    case 0x860: return 0;
    case 0x865: return 1;
    case 0x866: return 2;
    case 0x867: return 3;
    default: return -1;
  }
}

// Vendor controls take the same two steps. A Set with nothing pending selects a control id, and
// with id 1 leaves it pending so the next Set writes the value. Set id 2 always selects anew and
// only prepares a read. A Get returns the selected control's value or its range entry.
HRESULT VendorControlRequest(SimCameraState* s, DWORD id, bool isSet, uint8_t* operand) {
  if (!s->plugged) return HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
  if (s->registerFailures) {
    if (s->registerFailures != kAllRequests) --s->registerFailures;
    // A failed request also drops a pending value write.
    s->vendorControlPending = 0;
    return static_cast<HRESULT>(s->registerFailHresult);
  }
  uint32_t word = 0;
  std::memcpy(&word, operand, sizeof(word));
  // A read address always starts a new selection, even while a value write is pending.
  if (isSet && id == kVendorReadAddressId) s->vendorControlPending = 0;
  if (isSet && !s->vendorControlPending) {
    bool range = false;
    // An unknown id is refused, and the earlier selection stays.
    if (VendorControlIndex(word, &range) < 0) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    s->vendorControlId = word;
    s->vendorControlPending = id == kVendorValueId ? 1 : 0;
    return S_OK;
  }
  bool range = false;
  const int index = VendorControlIndex(s->vendorControlId, &range);
  if (index < 0) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  if (isSet) {
    s->vendorControlPending = 0;
    // Range entries are read-only; the pending write is still cleared.
    if (range) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    s->vendorControl[index] = static_cast<int32_t>(word);
    ++s->vendorControlWrites;
    return S_OK;
  }
  word = range ? s->vendorControlRange[index] : static_cast<uint32_t>(s->vendorControl[index]);
  std::memcpy(operand, &word, sizeof(word));
  return S_OK;
}

}  // namespace

HRESULT VendorPortRequest(SimCameraState* s, REFGUID set, DWORD id, bool isSet, void* data,
                          DWORD dataLength) {
  // The extension unit's set reaches the vendor controls; the vendor set reaches the register
  // port.
  const bool controls = IsEqualGUID(set, kRegisterPropertySet);
  if (!controls && !IsEqualGUID(set, kVendorRegisterSet)) return E_PROP_SET_UNSUPPORTED;
  // Only Set and Get of id 1, and Set of id 2, are accepted.
  if (id != kVendorValueId && !(isSet && id == kVendorReadAddressId)) return E_PROP_ID_UNSUPPORTED;
  // For example, 32 + 4 = 36 bytes are needed, so the driver's 40-byte buffer passes.
  if (!data || dataLength < kVendorOperandOffset + sizeof(uint32_t))
    return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  auto* operand = static_cast<uint8_t*>(data) + kVendorOperandOffset;
  if (controls) return VendorControlRequest(s, id, isSet, operand);
  // The port's own request does the work: a read address is an address step whatever came before.
  if (id == kVendorReadAddressId) s->portAddressPending = 0;
  uint32_t word32 = 0;
  std::memcpy(&word32, operand, sizeof(word32));
  // Only the low 16 bits of the operand reach the port.
  uint16_t word = static_cast<uint16_t>(word32);
  // Rebuilding the request sends it through the port's checks, faults and journal. NodeId comes
  // from the state, so the node check always passes.
  KSP_NODE property{};
  property.Property.Set = kRegisterPropertySet;
  property.Property.Id = kRegisterControlId;
  property.Property.Flags = isSet ? kRegisterSetFlags : kRegisterGetFlags;
  property.NodeId = s->extensionUnitNode;
  ULONG returned = 0;
  // For example, Set id 2 with 0xD047 stores the address and leaves it pending; a Get id 1 then
  // reads that register and clears the pending flag.
  const HRESULT hr = RegisterPortRequest(s, &property.Property, sizeof(property), &word,
                                         sizeof(word), &returned);
  if (SUCCEEDED(hr) && !isSet) {
    // The 16-bit value is zero-extended into the 32-bit operand.
    word32 = word;
    std::memcpy(operand, &word32, sizeof(word32));
  }
  return hr;
}

}  // namespace qel::sim

#include "sim_register_port.h"

#include <cstring>

namespace qel::sim {
namespace {

uint16_t CurrentBank(const SimCameraState* s) { return s->registers[0][BankSelectRegister]; }

uint16_t& Register(SimCameraState* s, uint16_t address, uint16_t bank) {
  // The bank register has one home whatever the bank.
  if (address == BankSelectRegister) return s->registers[0][BankSelectRegister];
  return s->registers[bank][address];
}

HRESULT Journal(SimCameraState* s, uint16_t bank, SimPortOp op, uint16_t address, uint16_t value,
                HRESULT hr) {
  SimJournalEntry& e = s->journal[s->journalCount % kSimJournalSize];
  e.seq = ++s->journalCount;
  e.op = static_cast<uint8_t>(op);
  e.bank = static_cast<uint8_t>(bank);
  e.address = address;
  e.value = value;
  e.reserved = 0;
  e.hresult = static_cast<int32_t>(hr);
  e.process = GetCurrentProcessId();
  e.thread = GetCurrentThreadId();
  return hr;
}

}  // namespace

void ResetRegisters(SimCameraState* s) {
  std::memset(s->registers, 0, sizeof(s->registers));
  for (const SimRegisterPreset& p : kSimRegisterPresets) s->registers[p.bank][p.address] = p.value;
  s->portAddressPending = 0;
  s->portAddress = 0;
}

namespace {

HRESULT PortRequest(SimCameraState* s, const KSPROPERTY* property, ULONG propertyLength, void* data,
                    ULONG dataLength, ULONG* bytesReturned) {
  if (bytesReturned) *bytesReturned = 0;
  // The journal records the bank in effect when the request arrived.
  const uint16_t bankBefore = CurrentBank(s);
  auto Journal = [&](SimCameraState* st, SimPortOp o, uint16_t a, uint16_t v, HRESULT hr) {
    return qel::sim::Journal(st, bankBefore, o, a, v, hr);
  };
  const bool isSet = property && propertyLength >= sizeof(KSPROPERTY) &&
                     (property->Flags & KSPROPERTY_TYPE_SET);
  // What this request would be, for the journal of refused ones.
  SimPortOp op = isSet ? (s->portAddressPending ? SimPortOp::SetValue : SimPortOp::SetAddress)
                       : SimPortOp::GetValue;
  const uint16_t addr = op == SimPortOp::SetAddress ? 0 : s->portAddress;

  if (!property || propertyLength < sizeof(KSP_NODE)) return Journal(s, op, addr, 0, E_INVALIDARG);
  const auto* node = reinterpret_cast<const KSP_NODE*>(property);
  if (!IsEqualGUID(property->Set, kRegisterPropertySet))
    return Journal(s, op, addr, 0, HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND));
  if (property->Id != kRegisterControlId || node->NodeId != s->extensionUnitNode)
    return Journal(s, op, addr, 0, HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  if (property->Flags != kRegisterSetFlags && property->Flags != kRegisterGetFlags)
    return Journal(s, op, addr, 0, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  if (!data || dataLength < sizeof(uint16_t)) {
    if (bytesReturned) *bytesReturned = sizeof(uint16_t);
    return Journal(s, op, addr, 0, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  }
  if (!s->plugged) return Journal(s, op, addr, 0, HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED));
  if (s->registerFailures) {
    if (s->registerFailures != kAllRequests) --s->registerFailures;
    return Journal(s, op, addr, 0, static_cast<HRESULT>(s->registerFailHresult));
  }

  uint16_t word;
  std::memcpy(&word, data, sizeof(word));
  if (op == SimPortOp::SetAddress) {
    s->portAddress = word;
    s->portAddressPending = 1;
    return Journal(s, op, word, 0, S_OK);
  }
  const uint16_t bank = CurrentBank(s);
  s->portAddressPending = 0;
  if (s->portAddress != BankSelectRegister && bank >= kSimBanks)
    return Journal(s, op, s->portAddress, word, HRESULT_FROM_WIN32(ERROR_INVALID_ADDRESS));
  uint16_t& reg = Register(s, s->portAddress, bank);
  if (op == SimPortOp::SetValue) {
    reg = word;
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

}  // namespace qel::sim

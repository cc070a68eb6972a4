/*
 * Register and control access for one capture device, routed by driver type. The class-video
 * driver goes through the filter's register port. The vendor driver goes through vendor exchanges
 * on the filter's IKsPropertySet. Any other driver type gets 1 without touching the device. A
 * vendor exchange fills one zeroed 40-byte buffer whose 4 bytes at offset 32 carry the address or
 * the value, and it holds the pool's vendor critical section and the register port lock
 * throughout. ReadRegister and WriteRegister pause m_nAccessDelay milliseconds after every call,
 * whatever its result.
 */
#include "device.h"

#include <ks.h>
#include <ksproxy.h>

#include <cstring>
#include <cwctype>

#include "device_pool.h"
#include "register_access.h"
#include "register_port_mutex.h"

namespace qel::utility {
namespace {

// A read is two steps: a Set with the read-address id, then a Get of the value id into the same
// buffer. A write is two Sets of the value id, first the address and then the value.
constexpr DWORD kVendorValueId = 1;        // value, and address of a write
constexpr DWORD kVendorReadAddressId = 2;  // address of a read
constexpr size_t kVendorBufferBytes = 40;
constexpr size_t kVendorOperandOffset = 32;

// A fresh zeroed buffer serves each exchange. memcpy places the operand at offset 32 in host byte
// order without needing alignment, and the other 36 bytes are sent as they stand (zero unless a
// Get filled them).
struct VendorBuffer {
  uint8_t bytes[kVendorBufferBytes] = {};
  void SetOperand(uint32_t v) { std::memcpy(bytes + kVendorOperandOffset, &v, sizeof(v)); }
  uint32_t Operand() const {
    uint32_t v;
    std::memcpy(&v, bytes + kVendorOperandOffset, sizeof(v));
    return v;
  }
};

// The pool's vendor lock for the process, the register port's named lock across processes.
class VendorLock {
 public:
  // m_port is constructed before this body runs, so the port lock is waited for first and the
  // critical section is entered second. A null pool takes only the port lock.
  explicit VendorLock(QuorvelAPool* pool) : m_pool(pool) {
    if (m_pool) EnterCriticalSection(&m_pool->m_csVendorAccess);
  }
  // The critical section is left before m_port is destroyed, the reverse of the order in which
  // they were taken. This also happens when the port lock failed, so an entered critical section
  // is left.
  ~VendorLock() {
    if (m_pool) LeaveCriticalSection(&m_pool->m_csVendorAccess);
  }
  VendorLock(const VendorLock&) = delete;
  VendorLock& operator=(const VendorLock&) = delete;
  HRESULT Result() const { return m_port.Result(); }

 private:
  QuorvelAPool* m_pool;
  RegisterPortLock m_port;
};

// One vendor exchange on the filter's property set, under the vendor lock; 1 without a filter.
template <class Exchange>
HRESULT VendorExchange(IBaseFilter* filter, QuorvelAPool* pool, Exchange&& exchange) {
  // Checked before QueryInterface and before the lock, so a device without a filter waits on
  // nothing.
  if (!filter) return 1;
  dshow::ComPtr<IKsPropertySet> props;
  HRESULT hr = filter->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(props.Put()));
  if (FAILED(hr)) return hr;
  // The lock is taken only once the property set is known, so a filter without one fails without
  // waiting for the port.
  VendorLock lock(pool);
  if (FAILED(lock.Result())) return lock.Result();
  VendorBuffer buffer;
  return exchange(props.Get(), buffer);
}

}  // namespace

// Compared after lower-casing, so "USBVideo" maps to kDriverUsbVideo; an empty or unknown service
// is kDriverOther.
DriverType DriverTypeFromService(const std::wstring& service) {
  std::wstring lower = service;
  for (auto& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  if (lower == L"usbvideo") return kDriverUsbVideo;
  if (lower == L"usbqel" || lower == L"ruvanta") return kDriverVendor;
  return kDriverOther;
}

QuorvelADevice::QuorvelADevice(IBaseFilter* filter, int32_t driverType, QuorvelAPool* pool)
    : m_pPool(pool), m_nDriverType(driverType), m_pFilter(filter) {}

QuorvelADevice::~QuorvelADevice() { m_nDriverType = kDriverOther; }

// A null filter forces kDriverOther, so later register and control calls return 1 instead of
// reaching a missing filter.
void QuorvelADevice::Rebind(IBaseFilter* filter, int32_t driverType) {
  m_pFilter = dshow::ComPtr<IBaseFilter>(filter);
  m_nDriverType = filter ? driverType : kDriverOther;
}

HRESULT QuorvelADevice::ReadRegister(uint32_t address, uint32_t* value) {
  HRESULT hr = 1;
  if (m_nDriverType == kDriverUsbVideo) hr = ReadRegisterXU(address, value);
  else if (m_nDriverType == kDriverVendor) hr = ReadRegisterVendor(address, value);
  // The pause also follows a call that did nothing (driver type other), so every caller is paced
  // the same.
  Sleep(static_cast<DWORD>(m_nAccessDelay));
  return hr;
}

HRESULT QuorvelADevice::WriteRegister(uint32_t address, uint32_t value) {
  HRESULT hr = 1;
  if (m_nDriverType == kDriverUsbVideo) hr = WriteRegisterXU(address, value);
  else if (m_nDriverType == kDriverVendor) hr = WriteRegisterVendor(address, value);
  Sleep(static_cast<DWORD>(m_nAccessDelay));
  return hr;
}

// The filter's register port: the address step and the value step travel under the port lock,
// with the retries of a refused step.
HRESULT QuorvelADevice::ReadRegisterXU(uint32_t address, uint32_t* value) {
  if (!m_pFilter) return 1;
  tandro::RegisterPort port(m_pFilter.Get());
  if (FAILED(port.Status())) return port.Status();
  uint16_t word = 0;
  // Only the low 16 bits of the address reach the port: 0x1D160 is sent as 0xD160. A failed read
  // reports 0xFFFFFFFF.
  const HRESULT hr = port.Read(static_cast<uint16_t>(address), &word);
  *value = SUCCEEDED(hr) ? word : 0xFFFFFFFFu;
  return hr;
}

HRESULT QuorvelADevice::WriteRegisterXU(uint32_t address, uint32_t value) {
  if (!m_pFilter) return 1;
  tandro::RegisterPort port(m_pFilter.Get());
  if (FAILED(port.Status())) return port.Status();
  // The value is cut to 16 bits too: 0x12345 is written as 0x2345.
  return port.Write(static_cast<uint16_t>(address), static_cast<uint16_t>(value));
}

HRESULT QuorvelADevice::VendorRead(const GUID& set, uint32_t address, uint32_t* value) {
  return VendorExchange(m_pFilter.Get(), m_pPool, [&](IKsPropertySet* props, VendorBuffer& buffer) {
    buffer.SetOperand(address);
    // The Set sends the address as the operand. The Get then overwrites the same buffer, and its
    // operand is the register's value. *value is left untouched on any failure.
    HRESULT hr = props->Set(set, kVendorReadAddressId, buffer.bytes, sizeof(buffer.bytes),
                            buffer.bytes, sizeof(buffer.bytes));
    if (SUCCEEDED(hr)) {
      DWORD returned = 0;
      hr = props->Get(set, kVendorValueId, buffer.bytes, sizeof(buffer.bytes), buffer.bytes,
                      sizeof(buffer.bytes), &returned);
    }
    if (SUCCEEDED(hr)) *value = buffer.Operand();
    return hr;
  });
}

HRESULT QuorvelADevice::VendorWrite(const GUID& set, uint32_t address, uint32_t value) {
  return VendorExchange(m_pFilter.Get(), m_pPool, [&](IKsPropertySet* props, VendorBuffer& buffer) {
    // The value is sent only when the Set carrying the address succeeded.
    buffer.SetOperand(address);
    HRESULT hr = props->Set(set, kVendorValueId, buffer.bytes, sizeof(buffer.bytes), buffer.bytes,
                            sizeof(buffer.bytes));
    if (SUCCEEDED(hr)) {
      buffer.SetOperand(value);
      hr = props->Set(set, kVendorValueId, buffer.bytes, sizeof(buffer.bytes), buffer.bytes,
                      sizeof(buffer.bytes));
    }
    return hr;
  });
}

HRESULT QuorvelADevice::ReadRegisterVendor(uint32_t address, uint32_t* value) {
  return VendorRead(kVendorRegisterSet, address, value);
}

HRESULT QuorvelADevice::WriteRegisterVendor(uint32_t address, uint32_t value) {
  return VendorWrite(kVendorRegisterSet, address, value);
}

HRESULT QuorvelADevice::ReadControlVendor(uint32_t control, int32_t* value) {
  // word starts as the caller's value, and VendorRead leaves it alone on failure, so a failed read
  // hands *value back unchanged. ReadRange passes 0, so its failed reads give 0.
  uint32_t word = static_cast<uint32_t>(*value);
  const HRESULT hr = VendorRead(kVendorControlSet, control, &word);
  *value = static_cast<int32_t>(word);
  return hr;
}

HRESULT QuorvelADevice::WriteControlVendor(uint32_t control, int32_t value) {
  // The cast keeps the bits: -1 is sent as 0xFFFFFFFF.
  return VendorWrite(kVendorControlSet, control, static_cast<uint32_t>(value));
}

}  // namespace qel::utility

#include "device.h"

#include <ks.h>
#include <ksproxy.h>

#include <cstring>
#include <cwctype>

#include "device_pool.h"
#include "register_port_mutex.h"
#include "register_port_steps.h"

namespace qel::utility {
namespace {

// The extension unit's register control as this library speaks it: a 64-byte buffer whose first
// 32-bit word carries the address or the value, on the unit's node 1.
constexpr ULONG kXuControlId = 1;
constexpr ULONG kXuNode = 1;
constexpr ULONG kXuSetFlags = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;  // 0x10000002
constexpr ULONG kXuGetFlags = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;  // 0x10000001
constexpr size_t kXuBufferBytes = 64;
constexpr int kXuWriteTries = 10;  // per phase of a write; reads are not retried
constexpr DWORD kXuRetrySleepMs = 5;

// One request of the extension unit's register control with a fresh buffer holding `word`;
// *answer (when given) receives the buffer's first word afterwards.
HRESULT XuRequest(IKsControl* control, ULONG flags, uint32_t word, uint32_t* answer = nullptr) {
  KSP_NODE property{};
  property.Property.Set = kVendorControlSet;  // the extension unit's property set
  property.Property.Id = kXuControlId;
  property.Property.Flags = flags;
  property.NodeId = kXuNode;
  property.Reserved = 0;
  uint8_t buffer[kXuBufferBytes] = {};
  std::memcpy(buffer, &word, sizeof(word));
  ULONG returned = 0;
  const HRESULT hr = control->KsProperty(reinterpret_cast<PKSPROPERTY>(&property),
                                         sizeof(property), buffer, sizeof(buffer), &returned);
  if (answer) std::memcpy(answer, buffer, sizeof(*answer));
  return hr;
}

dshow::ComPtr<IKsControl> KsControlOf(IBaseFilter* filter, HRESULT* hr) {
  dshow::ComPtr<IKsControl> control;
  *hr = filter->QueryInterface(IID_IKsControl, reinterpret_cast<void**>(control.Put()));
  if (FAILED(*hr)) control.Reset();
  return control;
}

constexpr DWORD kVendorValueId = 1;        // value, and address of a write
constexpr DWORD kVendorReadAddressId = 2;  // address of a read
constexpr size_t kVendorBufferBytes = 40;
constexpr size_t kVendorOperandOffset = 32;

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
  explicit VendorLock(QuorvelAPool* pool) : m_pool(pool) {
    if (m_pool) EnterCriticalSection(&m_pool->m_csVendorAccess);
  }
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
  if (!filter) return 1;
  dshow::ComPtr<IKsPropertySet> props;
  HRESULT hr = filter->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(props.Put()));
  if (FAILED(hr)) return hr;
  VendorLock lock(pool);
  if (FAILED(lock.Result())) return lock.Result();
  VendorBuffer buffer;
  return exchange(props.Get(), buffer);
}

}  // namespace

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

void QuorvelADevice::Rebind(IBaseFilter* filter, int32_t driverType) {
  // The camera-control interface belongs to the filter it came from: it goes with it, and the next
  // initialising export asks the new filter.
  m_pCameraControl.Reset();
  m_cacheFilled = 0;
  m_pFilter = dshow::ComPtr<IBaseFilter>(filter);
  m_nDriverType = filter ? driverType : kDriverOther;
}

HRESULT QuorvelADevice::ReadRegister(uint32_t address, uint32_t* value) {
  HRESULT hr = 1;
  if (m_nDriverType == kDriverUsbVideo) hr = ReadRegisterXU(address, value);
  else if (m_nDriverType == kDriverVendor) hr = ReadRegisterVendor(address, value);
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

// The extension unit: each access holds the register port's lock across its address and value
// steps (a caller that selected a bank holds it already). A read is one address step and one GET,
// neither retried; a write retries each phase, naming the address again before a value retry.
HRESULT QuorvelADevice::ReadRegisterXU(uint32_t address, uint32_t* value) {
  if (!m_pFilter) return 1;
  HRESULT hr = S_OK;
  const dshow::ComPtr<IKsControl> control = KsControlOf(m_pFilter.Get(), &hr);
  if (!control) return hr;
  RegisterPortLock lock;
  if (!lock.Held()) {
    *value = 0xFFFFFFFFu;
    return lock.Result();
  }
  hr = XuRequest(control.Get(), kXuSetFlags, address);
  if (FAILED(hr)) {
    *value = 0xFFFFFFFFu;
    return hr;
  }
  uint32_t word = 0;
  hr = XuRequest(control.Get(), kXuGetFlags, 0, &word);
  *value = SUCCEEDED(hr) ? word : 0xFFFFFFFFu;
  return hr;
}

HRESULT QuorvelADevice::WriteRegisterXU(uint32_t address, uint32_t value) {
  if (!m_pFilter) return 1;
  HRESULT hr = S_OK;
  const dshow::ComPtr<IKsControl> control = KsControlOf(m_pFilter.Get(), &hr);
  if (!control) return hr;
  RegisterPortLock lock;
  if (!lock.Held()) return lock.Result();
  return RetriedTwoStepAccess([&] { return XuRequest(control.Get(), kXuSetFlags, address); },
                              [&] { return XuRequest(control.Get(), kXuSetFlags, value); },
                              kXuWriteTries, kXuRetrySleepMs);
}

HRESULT QuorvelADevice::VendorRead(const GUID& set, uint32_t address, uint32_t* value) {
  return VendorExchange(m_pFilter.Get(), m_pPool, [&](IKsPropertySet* props, VendorBuffer& buffer) {
    buffer.SetOperand(address);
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
  uint32_t word = static_cast<uint32_t>(*value);
  const HRESULT hr = VendorRead(kVendorControlSet, control, &word);
  *value = static_cast<int32_t>(word);
  return hr;
}

HRESULT QuorvelADevice::WriteControlVendor(uint32_t control, int32_t value) {
  return VendorWrite(kVendorControlSet, control, static_cast<uint32_t>(value));
}

}  // namespace qel::utility

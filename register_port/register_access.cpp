/*
 * Implements register access over the extension unit's IKsControl. Each Read or Write takes the
 * port lock, then Access runs a retried address SET and a value SET or GET on the same node.
 * WriteRegister and ReadRegister build a new port for each call. ApplyRegisterFile keeps one port
 * and one lock across its bank select, marker check, file writes and marker write.
 */
#include "register_access.h"

#include <vector>

#include "register_batch_file.h"
#include "register_port_mutex.h"
#include "register_port_steps.h"

namespace tandro {
namespace {

constexpr ULONG kSetFlags = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;  // 0x10000002
constexpr ULONG kGetFlags = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;  // 0x10000001

// An empty path, a missing path or a folder counts as no file.
bool NamesFile(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

RegisterPort::RegisterPort(IBaseFilter* source) {
  if (!source) return;
  // On failure control_ is reset, so Status() holds the QueryInterface result and no access is
  // tried.
  status_ = source->QueryInterface(IID_IKsControl, reinterpret_cast<void**>(control_.Put()));
  if (FAILED(status_)) {
    control_.Reset();
    return;
  }
}

// The same one-word buffer carries the address on the address step and the value on a write, and
// it receives the value on a read. The node comes from node_.
HRESULT RegisterPort::Request(ULONG flags, uint16_t* word) {
  KSP_NODE property{};
  property.Property.Set = kRegisterPropertySet;
  property.Property.Id = kRegisterControlId;
  property.Property.Flags = flags;
  property.NodeId = node_;
  property.Reserved = 0;
  ULONG returned = 0;
  return control_->KsProperty(reinterpret_cast<PKSPROPERTY>(&property), sizeof(property), word,
                              sizeof(*word), &returned);
}

HRESULT RegisterPort::Access(ULONG valueFlags, uint16_t address, uint16_t* word) {
  // The caller's word is saved first, so every try of the value step starts from it again,
  // whatever an earlier failed request left in *word.
  const uint16_t data = *word;
  return RetriedTwoStepAccess([&] { return Request(kSetFlags, &address); },
                              [&] {
                                *word = data;
                                return Request(valueFlags, word);
                              },
                              kRegisterTries, kRegisterRetrySleepMs);
}

HRESULT RegisterPort::Write(uint16_t address, uint16_t value) {
  if (FAILED(status_)) return status_;
  // The lock keeps the address and value steps together, so no other access can change the address
  // in between.
  RegisterPortLock lock;
  if (!lock.Held()) return lock.Result();
  return Access(kSetFlags, address, &value);
}

HRESULT RegisterPort::Read(uint16_t address, uint16_t* value) {
  if (FAILED(status_)) return status_;
  RegisterPortLock lock;
  if (!lock.Held()) return lock.Result();
  uint16_t word = 0;
  const HRESULT hr = Access(kGetFlags, address, &word);
  *value = SUCCEEDED(hr) ? word : 0xFFFF;
  return hr;
}

HRESULT WriteRegister(IBaseFilter* source, uint16_t address, uint16_t value) {
  return RegisterPort(source).Write(address, value);
}

HRESULT ReadRegister(IBaseFilter* source, uint16_t address, uint16_t* value) {
  return RegisterPort(source).Read(address, value);
}

HRESULT ApplyRegisterFile(IBaseFilter* source, const std::wstring& path,
                          int32_t* registerFileApplied, uint16_t markerValue) {
  // S_FALSE comes before any port is built, so a missing file never touches the camera.
  if (!NamesFile(path)) return S_FALSE;
  RegisterPort port(source);
  if (FAILED(port.Status())) return port.Status();
  // Bank 0 must stay selected from the marker check to the marker write.
  RegisterPortLock lock;
  if (!lock.Held()) return lock.Result();

  HRESULT hr = port.SelectBank(0);
  if (FAILED(hr)) return hr;
  // Unread, the marker says "not applied"; but a marker that cannot be read ends the call, since
  // the camera would refuse the file's writes as well.
  uint16_t marker = 0xFFFF;
  hr = port.Read(kRegisterFileMarker, &marker);
  if (FAILED(hr)) return hr;
  if (marker == markerValue) {
    *registerFileApplied = 0;
    return S_OK;
  }

  std::vector<RegisterWrite> writes;
  // A file that opens but holds no lines that parse gives no writes, and the marker is still
  // written.
  if (!ReadRegisterBatchFile(path, &writes)) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
  for (const RegisterWrite& w : writes) {
    hr = port.Write(w.address, w.value);
    if (FAILED(hr)) return hr;
  }
  // Only a file written whole is marked: a partial one is written again at the next call.
  hr = port.SelectBank(0);
  if (FAILED(hr)) return hr;
  hr = port.Write(kRegisterFileMarker, markerValue);
  if (FAILED(hr)) return hr;
  *registerFileApplied = 1;
  return S_OK;
}

}  // namespace tandro

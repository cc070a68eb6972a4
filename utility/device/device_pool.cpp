/*
 * Builds the camera pool from the DirectShow video input category. For each moniker with a usable
 * DevicePath, the enumeration takes the VID and PID text from the path, the revision from the USB
 * Enum key's HardwareID and the driver type from the Enum key's Service. It then binds the capture
 * filter, selects the device bank and reads the chip version under the register port lock.
 * RescanDevice later rebinds slot 0 alone, and the path helpers give the registry key forms these
 * reads need.
 */
#include "device_pool.h"

#include <dshow.h>
#include <uuids.h>

#include <cwchar>
#include <cwctype>

#include "register_port_mutex.h"
#include "trace_log.h"

namespace qel::utility {
namespace {

constexpr uint32_t kChipVersionRegister = 0x213;
constexpr uint32_t kBankSelectRegister = 0xD160;
constexpr uint32_t kDeviceBank = 2;

std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

std::wstring Slice(const std::wstring& s, size_t pos, size_t count) {
  return pos >= s.size() ? std::wstring() : s.substr(pos, count);
}

// Reads leading hex digits, so "1234" gives 0x1234; text with no hex digit gives 0.
int32_t HexNumber(const std::wstring& text) {
  unsigned int v = 0;
  return std::swscanf(text.c_str(), L"%x", &v) == 1 ? static_cast<int32_t>(v) : 0;
}

// A string value of at most maxBytes (terminator included); empty when missing or longer.
std::wstring ReadRegistryText(const std::wstring& keyPath, const wchar_t* name, DWORD maxBytes) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return {};
  // The extra character keeps a terminator even when the value fills maxBytes without one; a
  // larger value makes the query fail and gives empty text.
  std::wstring text(maxBytes / sizeof(wchar_t) + 1, L'\0');
  DWORD type = 0, bytes = maxBytes;
  const LONG rc =
      RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &bytes);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_MULTI_SZ && type != REG_EXPAND_SZ))
    return {};
  // bytes now holds what was written; cutting at the first terminator then leaves a multi-string's
  // first entry.
  text.resize(bytes / sizeof(wchar_t));
  // The first string of a list, or the string itself.
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

std::wstring ServiceOf(const std::wstring& path, DWORD maxBytes) {
  const std::wstring key = DeviceKeyFromPath(path);
  if (key.empty()) return {};
  return ReadRegistryText(L"SYSTEM\\CurrentControlSet\\Enum\\" + key, L"Service", maxBytes);
}

bool ReadDevicePath(IMoniker* moniker, std::wstring* path) {
  dshow::ComPtr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                    reinterpret_cast<void**>(bag.Put()))))
    return false;
  VARIANT v;
  VariantInit(&v);
  bool ok = SUCCEEDED(bag->Read(L"DevicePath", &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal;
  if (ok) path->assign(v.bstrVal, SysStringLen(v.bstrVal));
  VariantClear(&v);
  return ok;
}

dshow::ComPtr<IEnumMoniker> VideoInputDevices() {
  dshow::ComPtr<ICreateDevEnum> devEnum;
  dshow::ComPtr<IEnumMoniker> monikers;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICreateDevEnum, reinterpret_cast<void**>(devEnum.Put()))))
    return monikers;
  // An empty category returns S_FALSE, which also yields a null enumerator.
  if (devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0) != S_OK)
    monikers.Reset();
  return monikers;
}

dshow::ComPtr<IBaseFilter> BindFilter(IMoniker* moniker) {
  dshow::ComPtr<IBaseFilter> filter;
  if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                   reinterpret_cast<void**>(filter.Put()))))
    filter.Reset();
  return filter;
}

}  // namespace

std::wstring IdTextFromPath(const std::wstring& path, const wchar_t* word) {
  const std::wstring lower = Lower(path);
  const size_t at = lower.find(word);
  return Slice(lower, at == std::wstring::npos ? 3 : at + 4, 4);
}

std::wstring InstanceIdFromPath(const std::wstring& path) {
  std::wstring s = path;
  for (auto& c : s)
    if (c == L'#') c = L'\\';
  // Cutting at the brace drops the interface GUID; the last character dropped below is the
  // separator before it.
  const size_t brace = s.find(L'{');
  if (brace != std::wstring::npos) s.resize(brace);
  const size_t vid = s.find(L"vid");
  if (vid == std::wstring::npos || s.size() - vid < 2) return {};
  return s.substr(vid, s.size() - vid - 1);
}

std::wstring DeviceKeyFromPath(const std::wstring& path) {
  if (path.size() <= 4) return {};
  std::wstring s = path.substr(4);
  const size_t hash = s.rfind(L'#');
  if (hash != std::wstring::npos) s.resize(hash);
  for (auto& c : s)
    if (c == L'#') c = L'\\';
  return s;
}

bool RevisionFromHardwareId(const std::wstring& hardwareId, std::wstring* revision) {
  const std::wstring lower = Lower(hardwareId);
  const size_t at = lower.find(L"rev");
  // A match at index 0 is rejected; the slice skips "rev" and one separator.
  if (at == std::wstring::npos || at == 0) return false;
  *revision = Slice(lower, at + 4, 4);
  return true;
}

QuorvelAPool::QuorvelAPool() {
  // Initialised before enumeration because vendor-driver register accesses made during it enter
  // this section.
  InitializeCriticalSection(&m_csVendorAccess);
  EnumerateDevices();
}

QuorvelAPool::~QuorvelAPool() {
  for (int i = 0; i < m_nDeviceCount; ++i) {
    delete m_pQuorvelA[i];
    m_pQuorvelA[i] = nullptr;
  }
  DeleteCriticalSection(&m_csVendorAccess);
}

void QuorvelAPool::EnumerateDevices() {
  dshow::ComPtr<IEnumMoniker> monikers = VideoInputDevices();
  if (!monikers) return;
  for (;;) {
    dshow::ComPtr<IMoniker> moniker;
    if (monikers->Next(1, moniker.Put(), nullptr) != S_OK) break;
    std::wstring path;
    if (!ReadDevicePath(moniker.Get(), &path)) continue;
    if (path.size() >= kDevicePathChars) {
      TraceLog(L"QELUtility: device path of %u characters skipped",
               static_cast<unsigned>(path.size()));
      continue;
    }
    // These pool-wide texts are overwritten for each moniker that gets this far, so they end up
    // describing the last such one, even one then skipped for lacking a slot or filter.
    m_strVID = IdTextFromPath(path, L"vid");
    m_strPID = IdTextFromPath(path, L"pid");
    const std::wstring instance = InstanceIdFromPath(path);
    if (!instance.empty()) {
      const std::wstring hardwareId = ReadRegistryText(
          L"SYSTEM\\CurrentControlSet\\Enum\\USB\\" + instance, L"HardwareID",
          static_cast<DWORD>(kDevicePathChars * sizeof(wchar_t)));
      std::wstring revision;
      if (RevisionFromHardwareId(hardwareId, &revision)) m_strRev = revision;
    }
    // Read with up to 260 bytes here; RescanDevice allows 32, where a longer name reads as empty
    // and maps to kDriverOther.
    const int32_t driverType = DriverTypeFromService(ServiceOf(path, 260));
    if (m_nDeviceCount >= kMaxDevices) continue;  // a 17th camera is ignored
    dshow::ComPtr<IBaseFilter> filter = BindFilter(moniker.Get());
    if (!filter) continue;

    auto* device = new QuorvelADevice(filter.Get(), driverType, this);
    const int index = m_nDeviceCount;
    m_pQuorvelA[index] = device;
    uint32_t chipVersion = 0;
    {
      // The bank stays selected for the read that follows.
      RegisterPortLock lock;
      // Neither result is checked: a failed read can leave chipVersion at 0 or 0xFFFFFFFF, and the
      // value is only logged.
      device->WriteRegister(kBankSelectRegister, kDeviceBank);
      device->ReadRegister(kChipVersionRegister, &chipVersion);
    }
    device->m_strDevicePath = path;
    device->m_nVID = HexNumber(m_strVID);
    device->m_nPID = HexNumber(m_strPID);
    TraceLog(L"iDevIndex =%d ChipVersion=0x%x 0x%x 0x%x", index, chipVersion, device->m_nVID,
             device->m_nPID);
    ++m_nDeviceCount;
  }
}

void QuorvelAPool::RescanDevice() {
  // Slot 0 is null when enumeration bound no camera, and nothing is rescanned then.
  QuorvelADevice* device = m_pQuorvelA[0];
  if (!device) return;
  // Unbound first, so when no moniker has a path, device 0 keeps no filter and kDriverOther.
  device->Rebind(nullptr, kDriverOther);
  dshow::ComPtr<IEnumMoniker> monikers = VideoInputDevices();
  if (!monikers) return;
  for (;;) {
    dshow::ComPtr<IMoniker> moniker;
    if (monikers->Next(1, moniker.Put(), nullptr) != S_OK) return;
    std::wstring path;
    if (!ReadDevicePath(moniker.Get(), &path)) continue;
    const int32_t driverType = DriverTypeFromService(ServiceOf(path, 32));
    // A failed bind passes null, which Rebind turns into kDriverOther.
    device->Rebind(BindFilter(moniker.Get()).Get(), driverType);
    return;
  }
}

}  // namespace qel::utility

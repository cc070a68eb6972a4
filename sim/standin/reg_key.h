// Owner of an open registry key, and string values read and written whole.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace qel::standin {

class RegKey {
 public:
  RegKey() = default;
  ~RegKey() { Reset(); }
  RegKey(RegKey&& o) noexcept : m_key(std::exchange(o.m_key, nullptr)) {}
  RegKey& operator=(RegKey&& o) noexcept {
    if (this != &o) {
      Reset();
      m_key = std::exchange(o.m_key, nullptr);
    }
    return *this;
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  HKEY Get() const { return m_key; }
  HKEY* Put() {
    Reset();
    return &m_key;
  }
  void Reset() {
    if (m_key) RegCloseKey(m_key);
    m_key = nullptr;
  }

 private:
  HKEY m_key = nullptr;
};

// A REG_SZ or REG_EXPAND_SZ value (not expanded); false for a missing value or another type.
inline bool ReadRegString(HKEY key, const wchar_t* name, std::wstring* out) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) !=
      ERROR_SUCCESS)
    return false;
  *out = buf.data();
  return true;
}

inline LONG WriteRegString(HKEY key, const wchar_t* name, const std::wstring& value) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace qel::standin

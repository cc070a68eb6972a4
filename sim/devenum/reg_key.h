// Owner of an open registry key.
#pragma once

#include <windows.h>

#include <utility>

namespace qel::simdevenum {

class RegKey {
 public:
  RegKey() = default;
  ~RegKey() { Reset(); }
  // Moves leave the source null, so only one owner closes the key.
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
  // Closes any key already held before handing out the slot, so filling the same RegKey twice does
  // not leak the first handle.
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

}  // namespace qel::simdevenum

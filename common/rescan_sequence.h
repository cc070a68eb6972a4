// The broker's count of finished rescans (kRescanSequenceName), as each side holds it: the broker
// advances it before it sets a rescan event, the filters read it. The section lives while anyone
// holds it; a count that starts again at 0 is only ever compared with one read from the same
// section.
#pragma once

#include <windows.h>

#include <cstdint>

#include "unique_handle.h"

class RescanSequence {
 public:
  RescanSequence() = default;
  ~RescanSequence() { Close(); }
  RescanSequence(const RescanSequence&) = delete;
  RescanSequence& operator=(const RescanSequence&) = delete;

  // Opens the existing section or creates it; false when it cannot be mapped.
  bool Open();
  void Close();
  bool IsOpen() const { return m_view != nullptr; }
  // 0 while not open.
  uint32_t Value() const;
  // Nothing while not open.
  void Advance();

 private:
  UniqueHandle m_mapping;
  volatile LONG* m_view = nullptr;
};

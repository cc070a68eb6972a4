// The broker's count of finished rescans (kRescanSequenceName), as each side holds it: the broker
// creates it at its start and holds it for its whole life, and advances it before it sets a
// rescan event; the filters read it. The section lives while anyone holds it; a count that starts
// again at 0 is only ever compared with one read from the same section.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "unique_handle.h"

class RescanSequence {
 public:
  RescanSequence() = default;
  ~RescanSequence() { Close(); }
  RescanSequence(const RescanSequence&) = delete;
  RescanSequence& operator=(const RescanSequence&) = delete;

  // Opens the existing section or creates it; false when it cannot be mapped. A process without
  // the right to create global sections (an unelevated application) only opens one.
  bool Open();
  void Close();
  bool IsOpen() const { return m_view.load() != nullptr; }
  // The count. While the section is not open, the existing one is opened first (the broker may
  // have created it since Open found none), and 0 is returned when there is none. Any thread.
  uint32_t Value() const;
  // Nothing while not open.
  void Advance();

 private:
  // Maps the section into the view; creates it only when create is true. Under m_openLock.
  bool Map(bool create) const;

  mutable std::mutex m_openLock;
  mutable UniqueHandle m_mapping;
  mutable std::atomic<LONG*> m_view{nullptr};
};

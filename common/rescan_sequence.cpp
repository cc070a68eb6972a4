/*
 * Maps a named shared 32-bit counter on demand. A mutex guards the mapping, while the view pointer
 * is atomic, so Advance and the fast path of Value need no lock. Map does the work both for Open,
 * which may create the section, and for Value, which only opens one.
 */
#include "rescan_sequence.h"

#include "broker_contract.h"
#include "contract_security.h"

bool RescanSequence::Map(bool create) const {
  if (m_view.load()) return true;
  // Every user reads and advances it, as the shared parameter block.
  UniqueHandle mapping(OpenFileMappingW(kParamBlockAccess, FALSE, kRescanSequenceName));
  if (!mapping && create) {
    ContractSecurity security(ContractSecurity::Object::ParamBlock);
    if (!security.Valid()) return false;
    mapping.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, security.Attributes(), PAGE_READWRITE,
                                     0, sizeof(LONG), kRescanSequenceName));
  }
  if (!mapping) return false;
  auto* view =
      static_cast<LONG*>(MapViewOfFile(mapping.Get(), kParamBlockAccess, 0, 0, sizeof(LONG)));
  if (!view) return false;
  // The handle is stored before the view is published, so a reader that sees the view also finds
  // the mapping held.
  m_mapping = std::move(mapping);
  m_view.store(view);
  return true;
}

bool RescanSequence::Open() {
  Close();
  std::lock_guard<std::mutex> hold(m_openLock);
  return Map(true);
}

void RescanSequence::Close() {
  std::lock_guard<std::mutex> hold(m_openLock);
  if (LONG* view = m_view.exchange(nullptr)) UnmapViewOfFile(view);
  m_mapping.Reset();
}

uint32_t RescanSequence::Value() const {
  LONG* view = m_view.load();
  if (!view) {
    std::lock_guard<std::mutex> hold(m_openLock);
    if (!Map(false)) return 0;
    view = m_view.load();
  }
  // Comparing with 0 and exchanging 0 leaves the count unchanged and reads it atomically.
  return static_cast<uint32_t>(InterlockedCompareExchange(view, 0, 0));
}

void RescanSequence::Advance() {
  if (LONG* view = m_view.load()) InterlockedIncrement(view);
}

#include "rescan_sequence.h"

#include "broker_contract.h"
#include "contract_security.h"

bool RescanSequence::Open() {
  Close();
  // Every user reads and advances it, as the shared parameter block.
  m_mapping.Reset(OpenFileMappingW(kParamBlockAccess, FALSE, kRescanSequenceName));
  if (!m_mapping) {
    ContractSecurity security(ContractSecurity::Object::ParamBlock);
    if (!security.Valid()) return false;
    m_mapping.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, security.Attributes(), PAGE_READWRITE,
                                       0, sizeof(LONG), kRescanSequenceName));
  }
  if (!m_mapping) return false;
  m_view = static_cast<volatile LONG*>(
      MapViewOfFile(m_mapping.Get(), kParamBlockAccess, 0, 0, sizeof(LONG)));
  if (!m_view) m_mapping.Reset();
  return m_view != nullptr;
}

void RescanSequence::Close() {
  if (m_view) UnmapViewOfFile(const_cast<LONG*>(m_view));
  m_view = nullptr;
  m_mapping.Reset();
}

uint32_t RescanSequence::Value() const {
  return m_view ? static_cast<uint32_t>(InterlockedCompareExchange(m_view, 0, 0)) : 0;
}

void RescanSequence::Advance() {
  if (m_view) InterlockedIncrement(m_view);
}

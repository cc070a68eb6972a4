/*
 * Opens or creates the named shared parameter block with the contract's security and maps all of
 * it. Handle, view and size are set together and cleared together.
 */
#include "shared_param_block.h"

#include "contract_security.h"

int SharedParamBlock::OpenSharedParamBlock() {
  // Closing first lets the block be reopened without leaking the earlier handle and view.
  CloseSharedParamBlock();
  m_size = 0;
  m_hMapping = OpenFileMappingW(kParamBlockAccess, FALSE, kSharedParamBlockName);
  if (!m_hMapping) {
    ContractSecurity security(ContractSecurity::Object::ParamBlock);
    // When the descriptor cannot be built, no block is created with default security.
    if (security.Valid()) {
      m_hMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, security.Attributes(), PAGE_READWRITE, 0,
                                      kSharedParamBlockSize, kSharedParamBlockName);
    }
  }
  if (!m_hMapping) return 0;
  m_name = kSharedParamBlockName;
  m_size = kSharedParamBlockSize;
  m_pView = MapViewOfFile(m_hMapping, kParamBlockAccess, 0, 0, kSharedParamBlockSize);
  if (!m_pView) {
    CloseHandle(m_hMapping);
    m_hMapping = nullptr;
    m_size = 0;
    return 0;
  }
  return 1;
}

void SharedParamBlock::CloseSharedParamBlock() {
  if (m_pView) {
    UnmapViewOfFile(m_pView);
    m_pView = nullptr;
  }
  if (m_hMapping) {
    CloseHandle(m_hMapping);
    m_hMapping = nullptr;
  }
  m_size = 0;
}

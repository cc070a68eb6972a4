// The shared parameter block, as each side of the contract holds it.
#pragma once

#include <windows.h>

#include <string>

#include "broker_contract.h"

class SharedParamBlock {
 public:
  SharedParamBlock() = default;
  ~SharedParamBlock() { CloseSharedParamBlock(); }
  SharedParamBlock(const SharedParamBlock&) = delete;
  SharedParamBlock& operator=(const SharedParamBlock&) = delete;

  // Opens the existing block or creates it; 1 when it is mapped, 0 otherwise.
  int OpenSharedParamBlock();
  void CloseSharedParamBlock();

  // Null while the block is not mapped.
  QELRegistryToolParam* Param() const { return static_cast<QELRegistryToolParam*>(m_pView); }
  DWORD Size() const { return m_size; }

 private:
  HANDLE m_hMapping = nullptr;
  std::wstring m_name;
  DWORD m_size = 0;
  DWORD m_unused = 0;
  void* m_pView = nullptr;
};

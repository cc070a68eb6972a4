/*
 * Builds protected security descriptors from SDDL text for the broker's shared objects, and opens
 * a mutex that processes of every user share. DescriptorText picks the Everyone access for the
 * object kind. ContractSecurity converts that text and wraps it in SECURITY_ATTRIBUTES that last
 * as long as the object. OpenClientMutex uses that wrapper only when it has to create the mutex.
 */
#include "contract_security.h"

#include <sddl.h>

#include <string>

namespace {

std::wstring DescriptorText(ContractSecurity::Object object) {
  DWORD everyone = 0;
  switch (object) {
    case ContractSecurity::Object::CommandPipe: everyone = kPipeClientAccess; break;
    case ContractSecurity::Object::ParamBlock: everyone = kParamBlockAccess; break;
    case ContractSecurity::Object::ClientMutex: everyone = kClientMutexAccess; break;
    case ContractSecurity::Object::BrokerOnly: break;
  }
  const std::wstring own = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";
  // BrokerOnly leaves everyone at 0, so no Everyone entry is added.
  if (everyone == 0) return own;
  wchar_t mask[16];
  // For ClientMutex, SYNCHRONIZE | MUTEX_MODIFY_STATE formats as 0x00100001.
  swprintf(mask, 16, L"0x%08lx", static_cast<unsigned long>(everyone));
  // Protected DACL: SYSTEM and Administrators all rights, Everyone only the contract's access.
  return own + L"(A;;" + mask + L";;;WD)";
}

}  // namespace

ContractSecurity::ContractSecurity(Object object) {
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          DescriptorText(object).c_str(), SDDL_REVISION_1, &m_descriptor, nullptr)) {
    m_descriptor = nullptr;
    return;
  }
  m_attributes.nLength = sizeof(m_attributes);
  m_attributes.lpSecurityDescriptor = m_descriptor;
  m_attributes.bInheritHandle = FALSE;
}

ContractSecurity::~ContractSecurity() {
  if (m_descriptor) LocalFree(m_descriptor);
}

UniqueHandle OpenClientMutex(const wchar_t* name) {
  // When creating fails, the second pass tries to open the mutex again; after two passes the
  // result is empty.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (HANDLE h = OpenMutexW(kClientMutexAccess, FALSE, name)) return UniqueHandle(h);
    ContractSecurity security(ContractSecurity::Object::ClientMutex);
    if (!security.Valid()) break;
    if (HANDLE h = CreateMutexW(security.Attributes(), FALSE, name)) return UniqueHandle(h);
  }
  return UniqueHandle();
}

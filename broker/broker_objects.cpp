#include "broker_objects.h"

#include <aclapi.h>

#include "broker_contract.h"
#include "contract_security.h"
#include "export_file.h"
#include "trace_log.h"

BrokerObjects::Guard TakeBrokerInstanceGuard(UniqueHandle& guard) {
  ContractSecurity security(ContractSecurity::Object::BrokerOnly);
  if (!security.Valid()) {
    TraceLog(L"QELRegistryTool: no access list for the single-instance guard (%lu)",
             GetLastError());
    return BrokerObjects::Guard::Held;
  }
  guard.Reset(CreateMutexW(security.Attributes(), FALSE, kBrokerInstanceName));
  const DWORD error = GetLastError();
  if (guard && error != ERROR_ALREADY_EXISTS) return BrokerObjects::Guard::Taken;
  guard.Reset();
  TraceLog(L"QELRegistryTool: another broker holds the single-instance guard (%lu); this broker "
           L"ends without touching the camera",
           error);
  return BrokerObjects::Guard::Held;
}

UniqueHandle HoldClientMutex() {
  ContractSecurity security(ContractSecurity::Object::ClientMutex);
  if (!security.Valid()) return UniqueHandle();
  UniqueHandle mutex(CreateMutexW(security.Attributes(), FALSE, kPipeClientMutexName));
  if (!mutex) {
    TraceLog(L"QELRegistryTool: the pipe clients' mutex is owned by another program under its "
             L"own access list (%lu); clients may fail",
             GetLastError());
    return mutex;
  }
  if (GetLastError() != ERROR_ALREADY_EXISTS) return mutex;
  // Made before the broker started, by a client (which uses the contract's list) or by anyone.
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetSecurityInfo(mutex.Get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                      nullptr, nullptr, &raw) == ERROR_SUCCESS) {
    SecurityDescriptorPtr descriptor(raw);
    if (owner && !TrustedAccounts().Contains(owner))
      TraceLog(L"QELRegistryTool: the pipe clients' mutex is owned by another account; clients "
               L"may wait their bound");
  }
  return mutex;
}

BrokerObjects::BrokerObjects() {
  m_guardState = TakeBrokerInstanceGuard(m_guard);
  if (m_guardState != Guard::Taken) return;
  m_block.OpenSharedParamBlock();
  // Filters without the right to create global sections can only open what the broker made.
  if (!m_rescanCount.Open())
    TraceLog(L"QELRegistryTool: the rescan count cannot be created (%lu)", GetLastError());
  m_clientMutex = HoldClientMutex();
}

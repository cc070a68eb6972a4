/*
 * Takes the broker's kernel objects in a fixed order, starting with a named mutex that acts as the
 * single-instance guard and is created under a descriptor that gives rights only to SYSTEM and the
 * Administrators. When that name already exists, the owner of the existing object decides the
 * outcome: Held (another broker runs), NotOurs (run on) or Taken. Only when the guard is not Held
 * does the constructor go on to open the shared parameter block, the rescan count and the pipe
 * clients' mutex. Reading the owner goes through an ObjectOwnerReader parameter, so the reader can
 * be swapped without touching the guard logic.
 */
#include "broker_objects.h"

#include <aclapi.h>
#include <sddl.h>

#include "broker_contract.h"
#include "contract_security.h"
#include "export_file.h"
#include "trace_log.h"

// GetSecurityInfo's sid points into the descriptor it returns, so the descriptor is wrapped first
// and the GetLengthSid bytes are copied out while it is still held; on any failure the call
// returns false and leaves owner untouched.
bool ReadObjectOwner(HANDLE object, std::vector<BYTE>& owner) {
  PSID sid = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &sid, nullptr, nullptr,
                      nullptr, &raw) != ERROR_SUCCESS)
    return false;
  SecurityDescriptorPtr descriptor(raw);
  if (!sid || !IsValidSid(sid)) return false;
  const BYTE* bytes = static_cast<const BYTE*>(sid);
  owner.assign(bytes, bytes + GetLengthSid(sid));
  return true;
}

namespace {

// The guard's descriptor: owned by the Administrators, whatever owner the system would give the
// broker's objects by default (the user's account under the "object creator" policy); nobody but
// SYSTEM and the Administrators has any right.
constexpr wchar_t kGuardDescriptor[] = L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";

// Picks the trace wording for a NotOurs verdict, depending on whether the owner could be read at
// all.
const wchar_t* OwnerVerdictText(bool read) {
  return read ? L"owned by an account that is not SYSTEM or the Administrators"
              : L"whose owner cannot be read";
}

}  // namespace

BrokerObjects::Guard TakeBrokerInstanceGuard(UniqueHandle& guard, const wchar_t* name,
                                             const ObjectOwnerReader& readOwner) {
  // Emptied first, so every path except Taken leaves the caller with no guard handle.
  guard.Reset();
  PSECURITY_DESCRIPTOR raw = nullptr;
  // Without the guard descriptor the call answers Held, so MayRun becomes false and the broker
  // stops rather than make the guard under a default access list.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kGuardDescriptor, SDDL_REVISION_1, &raw,
                                                            nullptr)) {
    TraceLog(L"QELRegistryTool: no access list for the single-instance guard (%lu)",
             GetLastError());
    return BrokerObjects::Guard::Held;
  }
  SecurityDescriptorPtr descriptor(raw);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), raw, FALSE};
  // The mutex is created unowned, because its name alone is the guard. GetLastError is read at
  // once, before any other call can overwrite it: ERROR_ALREADY_EXISTS means an existing mutex was
  // opened.
  UniqueHandle existing(CreateMutexW(&attributes, FALSE, name));
  const DWORD error = GetLastError();
  // Taken only when this very call created the object.
  if (existing && error != ERROR_ALREADY_EXISTS) {
    guard = std::move(existing);
    return BrokerObjects::Guard::Taken;
  }
  // A guard that refuses this process full access may still let it read the owner.
  if (!existing && error == ERROR_ACCESS_DENIED)
    existing.Reset(OpenMutexW(READ_CONTROL, FALSE, name));
  // Still no handle: the name belongs to an object of another type, or the object refuses even
  // read access.
  if (!existing) {
    TraceLog(
        L"QELRegistryTool: the single-instance guard's name is held by another kind of "
        L"object or refuses this broker (%lu); it is not a broker's guard and does not count",
        error);
    return BrokerObjects::Guard::NotOurs;
  }
  std::vector<BYTE> owner;
  // Goes through readOwner, ReadObjectOwner by default, so the verdict rests only on the owner
  // bytes it returns.
  const bool read = readOwner(existing.Get(), owner);
  // Held only when the owner could be read and is the Administrators or SYSTEM.
  if (read && TrustedAccounts::AdministratorsAndSystem().Contains(owner.data())) {
    TraceLog(
        L"QELRegistryTool: another broker holds the single-instance guard (%lu); this "
        L"broker ends without touching the camera",
        error);
    return BrokerObjects::Guard::Held;
  }
  // Every other existing mutex, unreadable or owned by some other account, counts as NotOurs.
  TraceLog(
      L"QELRegistryTool: the single-instance guard's name is held by a mutex %ls; it is not "
      L"a broker's guard and does not count",
      OwnerVerdictText(read));
  return BrokerObjects::Guard::NotOurs;
}

// When ContractSecurity has no valid access list, no mutex is made and an empty handle comes back.
UniqueHandle HoldClientMutex() {
  ContractSecurity security(ContractSecurity::Object::ClientMutex);
  if (!security.Valid()) return UniqueHandle();
  // Created unowned; the returned handle is stored in BrokerObjects, so the named object lasts as
  // long as the broker does.
  UniqueHandle mutex(CreateMutexW(security.Attributes(), FALSE, kPipeClientMutexName));
  if (!mutex) {
    TraceLog(
        L"QELRegistryTool: the pipe clients' mutex is owned by another program under its "
        L"own access list (%lu); clients may fail",
        GetLastError());
    return mutex;
  }
  // A fresh creation needs no owner check.
  if (GetLastError() != ERROR_ALREADY_EXISTS) return mutex;
  // Made before the broker started, by a client (which uses the contract's list) or by anyone.
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  // This owner check only traces: the opened mutex is returned whatever the owner, and an owner
  // that cannot be read is not traced at all.
  if (GetSecurityInfo(mutex.Get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                      nullptr, nullptr, &raw) == ERROR_SUCCESS) {
    SecurityDescriptorPtr descriptor(raw);
    if (owner && !TrustedAccounts().Contains(owner))
      TraceLog(
          L"QELRegistryTool: the pipe clients' mutex is owned by another account; clients "
          L"may wait their bound");
  }
  return mutex;
}

// The guard comes first, so a second broker opens nothing else.
BrokerObjects::BrokerObjects() {
  m_guardState = TakeBrokerInstanceGuard(m_guard);
  // On Held the remaining members keep their default state.
  if (m_guardState == Guard::Held) return;
  m_block.OpenSharedParamBlock();
  // Filters without the right to create global sections can only open what the broker made.
  if (!m_rescanCount.Open())
    TraceLog(L"QELRegistryTool: the rescan count cannot be created (%lu)", GetLastError());
  // Taken last, after the block and the rescan count, matching the order the header describes.
  m_clientMutex = HoldClientMutex();
}

// The DACLs the broker's shared objects carry, read back from the live objects.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "command_pipe.h"
#include "contract_security.h"
#include "shared_param_block.h"
#include "unique_handle.h"

namespace {

// One allow entry of a DACL: the recognised account it names, or WinNullSid when it matched none
// of the three looked for, and the access mask it grants.
struct Grant {
  WELL_KNOWN_SID_TYPE who;
  ACCESS_MASK mask;
};

// The allow entries of an object's DACL, by well-known SID; every entry must be one of these.
std::vector<Grant> ReadGrants(HANDLE object, bool* protectedDacl) {
  std::vector<Grant> grants;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // Only the DACL is asked for; dacl points into the descriptor sd, so sd is freed with LocalFree
  // only after the loop has read every entry.
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                      nullptr, &sd) != ERROR_SUCCESS) {
    ADD_FAILURE() << "no security information";
    return grants;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  *protectedDacl = (control & SE_DACL_PROTECTED) != 0;
  // A null DACL gives no entries at all, which the count check of three in ExpectContractDacl then
  // reports.
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
    // Deny entries and any other type are reported and left out, so they cannot make up the count
    // of three.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      ADD_FAILURE() << "unexpected entry type " << int(header->AceType);
      continue;
    }
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    PSID sid = &ace->SidStart;
    WELL_KNOWN_SID_TYPE who = WinNullSid;
    // A SID that matches none of the three keeps WinNullSid and fails the check below while still
    // being counted.
    for (WELL_KNOWN_SID_TYPE t : {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinWorldSid}) {
      if (IsWellKnownSid(sid, t)) who = t;
    }
    EXPECT_NE(who, WinNullSid) << "entry for an unexpected account";
    grants.push_back({who, ace->Mask});
  }
  LocalFree(sd);
  return grants;
}

// Requires a protected DACL with exactly three allow entries: Everyone with the given mask, and
// every other recognised entry with GENERIC_ALL.
void ExpectContractDacl(HANDLE object, ACCESS_MASK everyone) {
  bool protectedDacl = false;
  auto grants = ReadGrants(object, &protectedDacl);
  EXPECT_TRUE(protectedDacl);
  ASSERT_EQ(grants.size(), 3u);
  for (const Grant& g : grants) {
    if (g.who == WinWorldSid) {
      EXPECT_EQ(g.mask, everyone);
    } else {
      EXPECT_EQ(g.mask, static_cast<ACCESS_MASK>(GENERIC_ALL));
    }
  }
}

TEST(ContractSecurity, BlockGrantsEveryoneOnlyMapping) {
  SharedParamBlock block;
  ASSERT_EQ(block.OpenSharedParamBlock(), 1);
  // READ_CONTROL is enough to read the DACL, so the test does not need the mapping rights it is
  // checking.
  UniqueHandle view(OpenFileMappingW(READ_CONTROL, FALSE, kSharedParamBlockName));
  ASSERT_TRUE(view);
  ExpectContractDacl(view.Get(), kParamBlockAccess);
}

TEST(ContractSecurity, PipeGrantsEveryoneOnlyWriting) {
  UniqueHandle pipe(CreateCommandPipe());
  ASSERT_TRUE(pipe);
  ExpectContractDacl(pipe.Get(), kPipeClientAccess);
  // The client asks for no more than it was granted: no new pipe instances for it.
  EXPECT_EQ(kPipeClientAccess & FILE_CREATE_PIPE_INSTANCE, 0u);
}

}  // namespace

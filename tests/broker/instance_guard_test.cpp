// The broker's single-instance guard: only a guard that an elevated program made stops a broker.
// Windows stamps an object made without an owner in its descriptor with its creator's default
// owner (the user's account for a program without elevation, the Administrators for an elevated
// one, SYSTEM for a service); Wine leaves such an object without an owner, so the readers here
// answer as Windows does for the creator each case names.
#include "broker_objects.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "unique_handle.h"

namespace {

std::vector<BYTE> WellKnown(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

std::vector<BYTE> UserSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  UniqueHandle token(raw);
  BYTE buffer[512];
  DWORD size = 0;
  if (!GetTokenInformation(token.Get(), TokenUser, buffer, sizeof(buffer), &size)) return {};
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
  const BYTE* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

// The owner as Windows records it for an object its creator made: the one its descriptor names,
// else the creator's default owner.
ObjectOwnerReader AsWindowsFor(std::vector<BYTE> creatorDefaultOwner) {
  return [creatorDefaultOwner](HANDLE object, std::vector<BYTE>& owner) {
    PSID sid = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &sid, nullptr,
                        nullptr, nullptr, &raw) != ERROR_SUCCESS)
      return false;
    if (sid) {
      const BYTE* bytes = static_cast<const BYTE*>(sid);
      owner.assign(bytes, bytes + GetLengthSid(sid));
    } else {
      owner = creatorDefaultOwner;
    }
    LocalFree(raw);
    return true;
  };
}

std::wstring GuardName(const wchar_t* tag) {
  return L"Global\\QelGuardTest_" + std::to_wstring(GetCurrentProcessId()) + L"_" + tag;
}

UniqueHandle MutexWith(const std::wstring& name, const wchar_t* sddl) {
  if (!sddl) return UniqueHandle(CreateMutexW(nullptr, FALSE, name.c_str()));
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr))
    return UniqueHandle();
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  UniqueHandle mutex(CreateMutexW(&attributes, FALSE, name.c_str()));
  LocalFree(descriptor);
  return mutex;
}

using Guard = BrokerObjects::Guard;

TEST(InstanceGuard, AFreeNameIsTakenAsAGuardTheAdministratorsOwn) {
  const std::wstring name = GuardName(L"free");
  UniqueHandle guard;
  ASSERT_EQ(TakeBrokerInstanceGuard(guard, name.c_str()), Guard::Taken);
  ASSERT_TRUE(guard);
  std::vector<BYTE> owner;
  ASSERT_TRUE(ReadObjectOwner(guard.Get(), owner));
  EXPECT_EQ(owner, WellKnown(WinBuiltinAdministratorsSid))
      << "whatever owner the system would give the broker's objects by default";

  // A second broker finds it, however it reads owners.
  for (const auto& reader : {ObjectOwnerReader(ReadObjectOwner), AsWindowsFor(UserSid())}) {
    UniqueHandle second;
    EXPECT_EQ(TakeBrokerInstanceGuard(second, name.c_str(), reader), Guard::Held);
    EXPECT_FALSE(second);
  }
  guard.Reset();
  EXPECT_EQ(TakeBrokerInstanceGuard(guard, name.c_str()), Guard::Taken) << "free again";
}

// The name made first by another program: it stops the broker only when an elevated program made
// it. The maker's own handle is held for the whole case, as a program that squats would.
TEST(InstanceGuard, ANameMadeFirstCountsOnlyWhenAnElevatedProgramMadeIt) {
  struct Case {
    const char* what;
    std::function<UniqueHandle(const std::wstring&)> make;
    ObjectOwnerReader reader;
    Guard expected;
  };
  const auto defaultMutex = [](const std::wstring& name) { return MutexWith(name, nullptr); };
  const std::wstring userSddl = [] {
    std::vector<BYTE> user = UserSid();
    wchar_t* text = nullptr;
    std::wstring sddl;
    if (ConvertSidToStringSidW(user.data(), &text)) {
      sddl = std::wstring(L"O:") + text + L"D:(A;;GA;;;WD)";
      LocalFree(text);
    }
    return sddl;
  }();
  const Case cases[] = {
      {"default security, a program without elevation", defaultMutex, AsWindowsFor(UserSid()),
       Guard::NotOurs},
      {"default security, an elevated program", defaultMutex,
       AsWindowsFor(WellKnown(WinBuiltinAdministratorsSid)), Guard::Held},
      {"default security, a service", defaultMutex, AsWindowsFor(WellKnown(WinLocalSystemSid)),
       Guard::Held},
      {"the user's account named as owner",
       [&](const std::wstring& name) { return MutexWith(name, userSddl.c_str()); },
       AsWindowsFor(WellKnown(WinBuiltinAdministratorsSid)), Guard::NotOurs},
      {"an owner that cannot be read", defaultMutex,
       [](HANDLE, std::vector<BYTE>&) { return false; }, Guard::NotOurs},
      {"a mutex that lets nobody but its maker read it",
       [](const std::wstring& name) { return MutexWith(name, L"D:P(A;;0x100000;;;WD)"); },
       AsWindowsFor(UserSid()), Guard::NotOurs},
      {"an event of that name",
       [](const std::wstring& name) {
         return UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
       },
       AsWindowsFor(WellKnown(WinBuiltinAdministratorsSid)), Guard::NotOurs},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring name = GuardName(L"made") + std::to_wstring(++index);
    UniqueHandle squatter = c.make(name);
    ASSERT_TRUE(squatter);
    UniqueHandle guard;
    EXPECT_EQ(TakeBrokerInstanceGuard(guard, name.c_str(), c.reader), c.expected);
    EXPECT_FALSE(guard) << "a name made first is never this broker's guard";
  }
}

}  // namespace

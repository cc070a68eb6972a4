// Installing and removing the stand-in in a prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>

#include "simworld_env.h"
#include "test_process.h"

using namespace simworld;

namespace {

// Lowercases paths so they compare regardless of case.
std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

const std::wstring kOurs = ExeFolder() + L"simdevenum.dll";

TEST(StandInRegistration, InstallPointsTheEnumeratorAtUsAndRemembersWines) {
  StandInInstall* s = SimWorldEnvironment::StandIn();
  ASSERT_EQ(s->Register(), S_OK);
  EXPECT_EQ(DevEnumServerDefault(), kOurs);
  EXPECT_NE(Lower(DevEnumServerRemembered()).find(L"devenum.dll"), std::wstring::npos);
  EXPECT_NE(Lower(DevEnumServerRemembered()), Lower(kOurs));
}

TEST(StandInRegistration, InstallingTwiceKeepsWinesValue) {
  StandInInstall* s = SimWorldEnvironment::StandIn();
  ASSERT_EQ(s->Register(), S_OK);
  std::wstring original = DevEnumServerRemembered();
  ASSERT_EQ(s->Register(), S_OK);
  EXPECT_EQ(DevEnumServerRemembered(), original);
}

TEST(StandInRegistration, RemoveRestoresWinesValueAndInstallAgainWorks) {
  StandInInstall* s = SimWorldEnvironment::StandIn();
  ASSERT_EQ(s->Register(), S_OK);
  std::wstring original = DevEnumServerRemembered();
  ASSERT_EQ(s->Unregister(), S_OK);
  EXPECT_EQ(DevEnumServerDefault(), original);
  // After Unregister the default is the remembered value and the remembered value is removed.
  EXPECT_EQ(DevEnumServerRemembered(), L"");
  // Removing again leaves Wine's value alone.
  ASSERT_EQ(s->Unregister(), S_OK);
  EXPECT_EQ(DevEnumServerDefault(), original);
  ASSERT_EQ(s->Register(), S_OK);
  EXPECT_EQ(DevEnumServerDefault(), kOurs);
  EXPECT_EQ(DevEnumServerRemembered(), original);
}

// Another build's copy of the stand-in may hold the key already (a shared prefix): neither copy
// may be remembered as Wine's, or the devices would be listed twice.
TEST(StandInRegistration, InstallingOverAnotherCopyKeepsWinesValue) {
  StandInInstall* s = SimWorldEnvironment::StandIn();
  // Starts from the enumerator's own value, then lets a copy in a temporary folder register itself
  // first.
  ASSERT_EQ(s->Unregister(), S_OK);
  std::wstring wines = DevEnumServerDefault();
  TempFolder folder;
  std::wstring copy = folder.Path() + L"simdevenum.dll";
  ASSERT_TRUE(CopyFileW(kOurs.c_str(), copy.c_str(), FALSE));
  HMODULE other = LoadLibraryW(copy.c_str());
  ASSERT_NE(other, nullptr);
  using RegFn = HRESULT(WINAPI*)();
  auto reg = reinterpret_cast<RegFn>(
      reinterpret_cast<void*>(GetProcAddress(other, "DllRegisterServer")));
  ASSERT_NE(reg, nullptr);
  ASSERT_EQ(reg(), S_OK);
  EXPECT_EQ(Lower(DevEnumServerDefault()), Lower(copy));

  ASSERT_EQ(s->Register(), S_OK);
  EXPECT_EQ(DevEnumServerDefault(), kOurs);
  // The remembered value must be the original, not the copy that held the key.
  EXPECT_EQ(Lower(DevEnumServerRemembered()), Lower(wines));
  ASSERT_EQ(s->Unregister(), S_OK);
  EXPECT_EQ(Lower(DevEnumServerDefault()), Lower(wines));
  FreeLibrary(other);
  ASSERT_EQ(s->Register(), S_OK);
}

}  // namespace

// Installing and removing the stand-in in a prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>

#include "simworld_env.h"

using namespace simworld;

namespace {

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
  EXPECT_EQ(DevEnumServerRemembered(), L"");
  // Removing again leaves Wine's value alone.
  ASSERT_EQ(s->Unregister(), S_OK);
  EXPECT_EQ(DevEnumServerDefault(), original);
  ASSERT_EQ(s->Register(), S_OK);
  EXPECT_EQ(DevEnumServerDefault(), kOurs);
  EXPECT_EQ(DevEnumServerRemembered(), original);
}

}  // namespace

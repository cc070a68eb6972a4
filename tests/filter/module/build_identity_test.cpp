// The two filter builds' identities: every class and interface identifier differs, so the modules
// can be registered side by side, and each build names its own broker slots and resources.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "identity_3mp.h"
#include "identity_vga.h"

namespace tandro {
namespace {

// Gathers a build's sixteen class and interface identifiers in one fixed order. Both builds yield
// lists of the same length, so the uniqueness test below can expect exactly twice one build's
// count.
std::vector<GUID> Identifiers(const BuildIdentity& b) {
  return {b.filter,
          b.filterPropertyPage,
          b.pinPropertyPage,
          b.effectPropertyPage,
          b.snapshotPropertyPage,
          b.procAmpPropertyPage,
          b.cameraControlPropertyPage,
          b.grabRenderer,
          b.grabRendererStill,
          b.imageRenderer,
          b.filterEffects,
          b.deviceName,
          b.snapshotControl,
          b.pinSettings,
          b.procAmpPageInterface,
          b.cameraControlPageInterface};
}

// Uses StringFromGUID2 to format the identifier in its braced text form. That form is 38
// characters plus a terminator, so 40 wide characters are enough. The form holds only hex digits,
// dashes and braces, so copying each wide character into a narrow one loses nothing.
std::string Text(const GUID& g) {
  wchar_t buf[40] = {};
  StringFromGUID2(g, buf, 40);
  return std::string(buf, buf + wcslen(buf));
}

TEST(BuildIdentity, TheTwoBuildsShareNoClassOrInterfaceIdentifier) {
  std::set<std::string> seen;
  for (const BuildIdentity* b : {&kIdentity3Mp, &kIdentityVga})
    for (const GUID& g : Identifiers(*b)) EXPECT_TRUE(seen.insert(Text(g)).second) << Text(g);
  // With sixteen identifiers per build, this expects 32. It holds only if every insertion above
  // added a new entry.
  EXPECT_EQ(seen.size(), 2 * Identifiers(kIdentity3Mp).size());
}

TEST(BuildIdentity, EachBuildHasItsOwnNamesBrokerSlotsAndPageResources) {
  EXPECT_FALSE(kIdentity3Mp.vga);
  EXPECT_TRUE(kIdentityVga.vga);
  EXPECT_STREQ(kIdentity3Mp.filterName, L"Varo 3MP Camera");
  EXPECT_STREQ(kIdentityVga.filterName, L"Varo  VGA Camera");
  EXPECT_STREQ(kIdentity3Mp.moduleFileName, L"tandro.ax");
  EXPECT_STREQ(kIdentityVga.moduleFileName, L"tandro2.ax");
  EXPECT_STREQ(kIdentityVga.registerFilePart, L"_VGA");
  // Comparing tuples reports both commands together when either one differs.
  EXPECT_EQ(std::make_tuple(kIdentity3Mp.loadCommand, kIdentity3Mp.saveCommand),
            std::make_tuple(CMD_LOAD_TANDRO, CMD_SAVE_TANDRO));
  EXPECT_EQ(std::make_tuple(kIdentityVga.loadCommand, kIdentityVga.saveCommand),
            std::make_tuple(CMD_LOAD_TANDRO2, CMD_SAVE_TANDRO2));
  // The dialog identifiers compare as int and the title identifiers as unsigned. The literals'
  // types must match each member's type for the tuple comparison to compile.
  EXPECT_EQ(std::make_tuple(kIdentityVga.procAmpDialog, kIdentityVga.cameraControlDialog,
                            kIdentityVga.procAmpTitle, kIdentityVga.cameraControlTitle),
            std::make_tuple(121, 122, 113u, 123u));
  EXPECT_EQ(std::make_tuple(kIdentity3Mp.procAmpDialog, kIdentity3Mp.cameraControlDialog,
                            kIdentity3Mp.procAmpTitle, kIdentity3Mp.cameraControlTitle),
            std::make_tuple(108, 109, 111u, 112u));
  // Pinning these two identifiers to exact text makes any change to them fail here. Otherwise a
  // change that kept them unique would still pass the test above.
  EXPECT_EQ(Text(kIdentityVga.filter), "{5543FABC-B4B2-4408-8DFA-9209D51B9AA9}");
  EXPECT_EQ(Text(kIdentityVga.imageRenderer), "{66ED1DB1-E381-45AC-B052-80CA0BD38F7C}");
}

}  // namespace
}  // namespace tandro

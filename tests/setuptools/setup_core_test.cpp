// The launcher's argument scan, installer parameters, free-space rule and installer search.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "free_space.h"
#include "installer_search.h"
#include "setup_options.h"
#include "test_process.h"

namespace {

struct ScanCase {
  std::vector<std::wstring> arguments;
  int silent;
  bool uninstall;
  std::wstring logArgument;
};

TEST(SetupArguments, OptionsAreSubstringsOfLowerCasedArguments) {
  const ScanCase cases[] = {
      {{L"setup.exe"}, 0, false, L""},
      {{L"setup.exe", L"-s"}, 1, false, L""},
      {{L"setup.exe", L"/S"}, 1, false, L""},
      {{L"setup.exe", L"-silent"}, 1, false, L""},
      {{L"setup.exe", L"-f2C:\\Logs\\A.log"}, 0, false, L"-f2c:\\logs\\a.log"},
      {{L"setup.exe", L"-s", L"-f2c:\\my logs\\x.log"}, 1, false, L"-f2c:\\my logs\\x.log"},
      {{L"setup.exe", L"log=-f2a", L"-f2b"}, 0, false, L"-f2b"},  // a later -f2 replaces
      {{L"setup.exe", L"-x"}, 0, true, L""},
      {{L"setup.exe", L"/X64"}, 0, true, L""},
      // Examination stops at the uninstall: the -s after it is not seen.
      {{L"setup.exe", L"/x", L"-s"}, 0, true, L""},
  };
  for (const ScanCase& c : cases) {
    const SetupOptions options = ScanSetupArguments(c.arguments);
    SCOPED_TRACE(testing::PrintToString(c.arguments.back()));
    EXPECT_EQ(options.silent, c.silent);
    EXPECT_EQ(options.uninstall, c.uninstall);
    EXPECT_EQ(options.logArgument, c.logArgument);
  }
}

TEST(SetupArguments, LaunchersOwnPathSelectsNothing) {
  const SetupOptions options = ScanSetupArguments({L"C:\\tools-x64 -s\\Install.exe"});
  EXPECT_EQ(options.silent, 0);
  EXPECT_FALSE(options.uninstall);
  EXPECT_TRUE(options.logArgument.empty());
}

TEST(InstallerCall, ParametersAndShowStateFollowTheOptions) {
  const std::wstring temp = L"C:\\Temp Folder\\";
  SetupOptions uninstall;
  uninstall.uninstall = true;
  uninstall.silent = 1;
  SetupOptions normal;
  normal.logArgument = L"-f2c:\\x.log";  // ignored without -s
  SetupOptions silent;
  silent.silent = 1;
  SetupOptions silentLog = silent;
  silentLog.logArgument = L"-f2c:\\my logs\\x.log";
  struct Case {
    SetupOptions options;
    std::wstring parameters;
    bool shown;
  } cases[] = {
      {uninstall, L"-x ", true},
      {normal, L"", true},
      {silent, L"-s -f2\"C:\\Temp Folder\\test.log\"", false},
      {silentLog, L"-s -f2\"c:\\my logs\\x.log\"", false},
  };
  for (const Case& c : cases) {
    const InstallerCall call = InstallerCallFor(c.options, temp);
    EXPECT_EQ(call.parameters, c.parameters);
    EXPECT_EQ(call.shown, c.shown) << testing::PrintToString(c.parameters);
  }
}

TEST(FreeSpace, RootOfDriveAndSharePaths) {
  EXPECT_EQ(VolumeRoot(L"C:\\Users\\me\\Temp\\"), L"C:\\");
  EXPECT_EQ(VolumeRoot(L"D:\\"), L"D:\\");
  EXPECT_EQ(VolumeRoot(L"\\\\server\\share\\temp\\x\\"), L"\\\\server\\share\\");
  EXPECT_EQ(VolumeRoot(L"\\\\server\\share"), L"\\\\server\\share");
}

TEST(FreeSpace, TwentyWholeMegabytesAreNeeded) {
  EXPECT_FALSE(HasEnoughSpace(-1));
  EXPECT_FALSE(HasEnoughSpace(0));
  EXPECT_FALSE(HasEnoughSpace(20 * 1024 - 1));
  EXPECT_TRUE(HasEnoughSpace(20 * 1024));
  EXPECT_TRUE(HasEnoughSpace(int64_t{5} * 1024 * 1024 * 1024));  // 5 TB in KB
}

TEST(FreeSpace, ReadsARealVolumeAndFailsForAMissingOne) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  ULARGE_INTEGER available{}, total{}, totalFree{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(VolumeRoot(temp).c_str(), &available, &total, &totalFree));
  const int64_t kb = FreeSpaceKB(temp);
  EXPECT_GT(kb, 0);
  // The volume is shared with other builds: allow for what they write meanwhile.
  EXPECT_NEAR(static_cast<double>(kb), static_cast<double>(totalFree.QuadPart / 1024),
              1024.0 * 1024);
  EXPECT_EQ(FreeSpaceKB(L"R:\\no such volume\\"), -1);
}

class InstallerSearch : public testing::Test {
 protected:
  void Put(const std::wstring& name) {
    std::ofstream((m_folder.Path() + name).c_str(), std::ios::binary) << "MZ";
  }
  std::wstring Folder() const {
    std::wstring path = m_folder.Path();
    path.pop_back();
    return path;
  }
  TempFolder m_folder;
};

TEST_F(InstallerSearch, TheOneOtherExeIsFound) {
  Put(L"setup.exe");
  Put(L"Varo Installer.EXE");
  Put(L"notes.exe.config");
  Put(L"readme.txt");
  CreateDirectoryW((m_folder.Path() + L"folder.exe").c_str(), nullptr);
  EXPECT_EQ(FindOtherExe(Folder(), L"SETUP.EXE"), Folder() + L"\\Varo Installer.EXE");
}

TEST_F(InstallerSearch, LongerExtensionsAreNoCandidates) {
  Put(L"setup.exe");
  Put(L"installer.exe1");  // matched by *.exe through its short name
  Put(L"installer.exe");
  EXPECT_EQ(FindOtherExe(Folder(), L"setup.exe"), Folder() + L"\\installer.exe");
}

TEST_F(InstallerSearch, NoneOrTwoCandidatesGiveNothing) {
  Put(L"setup.exe");
  EXPECT_EQ(FindOtherExe(Folder(), L"setup.exe"), L"");
  Put(L"first.exe");
  Put(L"second.exe");
  EXPECT_EQ(FindOtherExe(Folder(), L"setup.exe"), L"");
}

TEST(OwnPath, FolderAndNameAreLowerCasedParts) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  for (wchar_t& c : path)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
  EXPECT_EQ(GetOwnFolder() + L"\\" + GetOwnFileName(), path);
  EXPECT_EQ(GetOwnFileName(), L"setuptools_setup_core_test.exe");
}

}  // namespace

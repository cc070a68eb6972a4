/*
 * Tests small helpers of the filter module, each against the real file system or a real process.
 * The covered helpers are ASCII-only case conversion, case-blind search of a folder for a file
 * whose name contains a part, the host checks, the property page library path and the property
 * frame helper. The host checks are exercised by copying a probe executable under each program
 * name and reading its exit code bits. The page path is resolved inside a DLL copied into a
 * temporary folder. File-based tests work in their own TempFolder. COM tests run between ComTest's
 * apartment setup and teardown.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <dshow.h>

#include <string>

#include "case_conversion.h"
#include "file_search.h"
#include "graph_helpers.h"
#include "page_library_path.h"
#include "test_process.h"

namespace {

// Creates the file, or truncates it to empty if it exists. A failing ASSERT here returns only from
// this helper, so the calling test carries on.
void Touch(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
}

TEST(CaseConversion, ChangesOnlyAsciiLetters) {
  const struct {
    const wchar_t *in, *upper, *lower;
  } cases[] = {
      {L"Cam_3m.TXT", L"CAM_3M.TXT", L"cam_3m.txt"},
      {L"", L"", L""},
      {L"\u00e9t\u00c9 09-@[`{", L"\u00e9T\u00c9 09-@[`{", L"\u00e9t\u00c9 09-@[`{"},
  };
  for (const auto& c : cases) {
    // Each conversion works in place, so each gets its own copy of the input.
    std::wstring up = c.in, low = c.in;
    ToUpperCase(up);
    ToLowerCase(low);
    EXPECT_EQ(up, c.upper);
    EXPECT_EQ(low, c.lower);
  }
}

TEST(FindFileContaining, FindsTheFileByNamePartIgnoringCase) {
  TempFolder folder;
  CreateDirectoryW((folder.Path() + L"dir_3M").c_str(), nullptr);  // folders never match
  Touch(folder.Path() + L"readme.txt");
  Touch(folder.Path() + L"cam_3m.txt");
  // The search ignores case, so "_3M" finds cam_3m.txt. The result is the folder path joined to
  // the file name.
  EXPECT_EQ(FindFileContaining(folder.Path(), L"_3M"), folder.Path() + L"cam_3m.txt");
  // Without the trailing separator the result is still a path in the folder.
  std::wstring bare = folder.Path().substr(0, folder.Path().size() - 1);
  // The same file is found with "_3m" from a folder path that lacks the trailing separator.
  EXPECT_EQ(FindFileContaining(bare, L"_3m"), folder.Path() + L"cam_3m.txt");
  // No file whose name contains the part yields an empty string, not an error.
  EXPECT_EQ(FindFileContaining(folder.Path(), L"_VGA"), L"");
}

TEST(FindFileContaining, OnlyEntryIsExaminedAndEmptyFolderGivesNothing) {
  TempFolder folder;
  EXPECT_EQ(FindFileContaining(folder.Path(), L"_QVGA"), L"");
  Touch(folder.Path() + L"sensor_qvga.reg");
  EXPECT_EQ(FindFileContaining(folder.Path(), L"_QVGA"), folder.Path() + L"sensor_qvga.reg");
  // A folder that does not exist also yields an empty string.
  EXPECT_EQ(FindFileContaining(folder.Path() + L"missing\\", L"_QVGA"), L"");
}

// The expected value is the probe's exit code: bit 0 means a restricted host and bit 1 means a
// reattach host. Mixed-case names expect the result of their lower-cased form. Names that differ
// only by an extra digit, such as a trailing "2" or "64", expect 0.
TEST(HostChecks, FollowTheLowerCasedProgramName) {
  const struct {
    const wchar_t* name;
    DWORD expected;
  } cases[] = {
      {L"Skype.EXE", 1},     {L"skype2.exe", 0},   {L"MSNMSGR.exe", 1}, {L"Mu302Viewer.exe", 2},
      {L"labview.exe", 2},   {L"labview64.exe", 0}, {L"amcap.exe", 0},  {L"xmu302.exe", 2},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
    std::wstring copy = folder.Path() + c.name;
    // FALSE lets the copy overwrite a file left by an earlier case.
    ASSERT_TRUE(CopyFileW((ExecutableFolder() + L"host_check_probe.exe").c_str(), copy.c_str(), FALSE));
    STARTUPINFOW si{sizeof(si)};
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(StartTestProcess(copy.c_str(), nullptr, FALSE, 0, nullptr, &si, &pi));
    // Only the process handle is needed to wait for the probe and read its exit code, so the
    // thread handle is closed at once.
    CloseHandle(pi.hThread);
    ChildProcess probe(pi.hProcess);
    ASSERT_TRUE(probe.Wait(15000));
    EXPECT_EQ(probe.ExitCode(), c.expected);
  }
}

// A module loaded from another folder than the program's finds the library beside itself.
TEST(PropertyPageLibraryPath, LiesBesideTheModuleNotBesideTheProgram) {
  // The DLL's own folder is a new temporary one, distinct from the test executable's. A path taken
  // from the host program would therefore fail the second check.
  TempFolder folder;
  std::wstring copy = folder.Path() + L"page_path_probe.dll";
  ASSERT_TRUE(CopyFileW((ExecutableFolder() + L"page_path_probe.dll").c_str(), copy.c_str(), FALSE));
  HMODULE module = LoadLibraryW(copy.c_str());
  ASSERT_NE(module, nullptr);
  using Probe = int (*)(wchar_t*, int);
  // Casting through void* turns the FARPROC result into the probe's signature.
  auto probe = reinterpret_cast<Probe>(reinterpret_cast<void*>(GetProcAddress(module, "PagePathProbe")));
  ASSERT_NE(probe, nullptr);
  wchar_t path[1024] = {};
  // The probe returns -1 when the path does not fit in the buffer, so a positive result means the
  // full path was copied.
  ASSERT_GT(probe(path, 1024), 0);
  EXPECT_EQ(std::wstring(path), folder.Path() + L"QELPropertyPage.dll");
  EXPECT_NE(std::wstring(path), ExecutableFolder() + L"QELPropertyPage.dll");
  FreeLibrary(module);
}

class ComTest : public ::testing::Test {
 protected:
  // Each test gets a multithreaded apartment, released again by CoUninitialize in TearDown.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(ComTest, PropertyFrameOfAFilterWithoutPagesDoesNothing) {
  IBaseFilter* renderer = nullptr;
  // The Null Renderer has no property pages.
  const CLSID nullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(nullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                         reinterpret_cast<void**>(&renderer))));
  // Both a filter with no property pages and a null filter return 0.
  EXPECT_EQ(ShowFilterPropertyFrame(nullptr, renderer), 0);
  EXPECT_EQ(ShowFilterPropertyFrame(nullptr, nullptr), 0);
  // A final count of 0 shows that the helper kept no reference to the filter.
  EXPECT_EQ(renderer->Release(), 0u);
}

}  // namespace

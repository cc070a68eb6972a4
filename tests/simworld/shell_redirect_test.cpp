// The test-only shell set-up that snapshot and capture tests rely on: a
// redirected pictures folder and the recording "open" handler, both undone at
// scope exit.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>

#include "shell_redirect.h"
#include "test_process.h"

namespace {

// Returns the current path of a shell folder, or empty when the lookup fails.
std::wstring FolderOf(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return path;
}

// TempFolder paths end in a backslash, as the concatenations below show, while SHGetFolderPathW
// returns them without one.
std::wstring WithoutSlash(std::wstring path) {
  if (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

// One byte is enough for the file to exist for ShellExecuteW.
void WriteFileBytes(const std::wstring &path) {
  std::ofstream(path.c_str(), std::ios::binary) << "x";
}

}  // namespace

TEST(ShellRedirect, KnownFoldersPointAtTheTestFolderAndComeBack) {
  TempFolder pictures;
  TempFolder videos;
  const std::wstring before = FolderOf(CSIDL_MYPICTURES);
  {
    // Both redirections last only for this block; afterwards the pictures folder must read as
    // before.
    ScopedShellFolder redirectPictures(CSIDL_MYPICTURES, WithoutSlash(pictures.Path()));
    ScopedShellFolder redirectVideos(CSIDL_MYVIDEO, WithoutSlash(videos.Path()));
    EXPECT_EQ(FolderOf(CSIDL_MYPICTURES), WithoutSlash(pictures.Path()));
    EXPECT_EQ(FolderOf(CSIDL_MYVIDEO), WithoutSlash(videos.Path()));
  }
  EXPECT_EQ(FolderOf(CSIDL_MYPICTURES), before);
}

TEST(ShellRedirect, OpenVerbReachesTheRecorderOncePerFile) {
  TempFolder folder;
  const std::wstring record = folder.Path() + L"opened.txt";
  const std::wstring jpg = folder.Path() + L"Snapshot000001.jpg";
  const std::wstring png = folder.Path() + L"Snapshot000002.png";
  WriteFileBytes(jpg);
  WriteFileBytes(png);
  {
    ScopedRecordingOpener opener(record);
    for (const std::wstring &file : {jpg, png}) {
      const auto result = reinterpret_cast<INT_PTR>(
          ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
      // ShellExecuteW returns a value above 32 on success.
      EXPECT_GT(result, 32) << "ShellExecute failed for a registered extension";
    }
    // Waits up to 20 seconds for both files to be recorded.
    const std::vector<std::wstring> opened = opener.WaitForOpened(2, 20000);
    ASSERT_EQ(opened.size(), 2u);
    // Two processes: either order is the shell's right.
    EXPECT_TRUE((opened[0] == jpg && opened[1] == png) || (opened[0] == png && opened[1] == jpg));
  }
  wchar_t progId[64] = {};
  DWORD bytes = sizeof(progId);
  // RegGetValueW must fail because the handler's command key was removed when the opener left
  // scope.
  EXPECT_NE(RegGetValueW(HKEY_CLASSES_ROOT, L"QelSimOpener.File\\shell\\open\\command", nullptr,
                         RRF_RT_REG_SZ, nullptr, progId, &bytes),
            ERROR_SUCCESS)
      << "the handler must be gone after the scope";
}

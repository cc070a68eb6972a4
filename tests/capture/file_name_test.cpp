// The capture file names: a set name as it is, automatic names numbered per kind past every file
// that exists already.
#include <windows.h>

#include <gtest/gtest.h>

#include "capture_file_name.h"
#include "test_process.h"

using qel::utility::CaptureFileKind;
using qel::utility::CaptureFileNamer;

namespace {

// Creates or truncates the file at path and writes the bytes of the string up to its terminating
// null. ASSERT_NE in a void helper returns from the helper only, so a failed create skips the
// write and the test goes on.
void WriteFile(const std::wstring& path, const char* bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ::WriteFile(f, bytes, static_cast<DWORD>(strlen(bytes)), &n, nullptr);
  CloseHandle(f);
}

class FileNameTest : public ::testing::Test {
 protected:
  // Tests append names straight to Path(), so it ends in a separator. Dropping that last character
  // gives the folder the namer is handed, and the expected names put the backslash back.
  std::wstring Folder() const {
    const std::wstring& p = m_temp.Path();
    return p.substr(0, p.size() - 1);
  }
  TempFolder m_temp;
  // A fresh namer for each test, so every kind's counter starts at zero.
  CaptureFileNamer m_namer;
};

TEST_F(FileNameTest, AutomaticNamesCountPerKindFromZero) {
  EXPECT_EQ(m_namer.Choose(CaptureFileKind::kAvi, L"", Folder()), Folder() + L"\\Capture00000.avi");
  EXPECT_EQ(m_namer.Choose(CaptureFileKind::kAvi, L"", Folder()), Folder() + L"\\Capture00001.avi");
  EXPECT_EQ(m_namer.Choose(CaptureFileKind::kAsf, L"", Folder()), Folder() + L"\\Capture00000.asf");
  EXPECT_EQ(m_namer.Latest(CaptureFileKind::kAvi), Folder() + L"\\Capture00001.avi");
  EXPECT_EQ(m_namer.Latest(CaptureFileKind::kAsf), Folder() + L"\\Capture00000.asf");
}

TEST_F(FileNameTest, AnAutomaticNameNeverTakesAnExistingFile) {
  WriteFile(m_temp.Path() + L"Capture00000.avi", "keep 0");
  WriteFile(m_temp.Path() + L"Capture00001.avi", "keep 1");
  // The gap is at 2: the first automatic name fills it, and the second passes over the existing
  // 00003 to 00004.
  WriteFile(m_temp.Path() + L"Capture00003.avi", "keep 3");
  EXPECT_EQ(m_namer.Choose(CaptureFileKind::kAvi, L"", Folder()), Folder() + L"\\Capture00002.avi");
  EXPECT_EQ(m_namer.Choose(CaptureFileKind::kAvi, L"", Folder()), Folder() + L"\\Capture00004.avi");
  // Choosing a name never writes over the file already there.
  EXPECT_EQ(ReadWholeFile(m_temp.Path() + L"Capture00000.avi"), "keep 0");
  // A name of the other kind is no obstacle.
  EXPECT_EQ(m_namer.Choose(CaptureFileKind::kAsf, L"", Folder()), Folder() + L"\\Capture00000.asf");
}

TEST_F(FileNameTest, ASetNameIsUsedAsItIsAndLeavesTheCounterAlone) {
  const std::wstring set = m_temp.Path() + L"chosen.avi";
  WriteFile(set, "preallocated");
  for (CaptureFileKind kind : {CaptureFileKind::kAvi, CaptureFileKind::kAsf}) {
    // The set name comes back for both kinds even though the file exists, and Latest reports it.
    EXPECT_EQ(m_namer.Choose(kind, set, Folder()), set);
    EXPECT_EQ(m_namer.Latest(kind), set);
    EXPECT_EQ(m_namer.Counter(kind), 0);
  }
}

}  // namespace

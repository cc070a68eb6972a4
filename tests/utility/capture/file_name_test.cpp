// The capture file names: a set name as it is, automatic names numbered per kind past every file
// that exists already.
#include <windows.h>

#include <gtest/gtest.h>

#include "capture_file_name.h"
#include "test_process.h"

using qel::utility::CaptureFileKind;
using qel::utility::CaptureFileNamer;

namespace {

void WriteFile(const std::wstring& path, const char* bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ::WriteFile(f, bytes, static_cast<DWORD>(strlen(bytes)), &n, nullptr);
  CloseHandle(f);
}

class FileNameTest : public ::testing::Test {
 protected:
  std::wstring Folder() const {
    const std::wstring& p = m_temp.Path();
    return p.substr(0, p.size() - 1);
  }
  TempFolder m_temp;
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
  WriteFile(m_temp.Path() + L"Capture00003.avi", "keep 3");
  EXPECT_EQ(m_namer.Choose(CaptureFileKind::kAvi, L"", Folder()), Folder() + L"\\Capture00002.avi");
  EXPECT_EQ(m_namer.Choose(CaptureFileKind::kAvi, L"", Folder()), Folder() + L"\\Capture00004.avi");
  EXPECT_EQ(ReadWholeFile(m_temp.Path() + L"Capture00000.avi"), "keep 0");
  // A name of the other kind is no obstacle.
  EXPECT_EQ(m_namer.Choose(CaptureFileKind::kAsf, L"", Folder()), Folder() + L"\\Capture00000.asf");
}

// A set name is used while it is free: its preallocated file once, a missing file as it is; any
// later capture with that name takes the next free number of the name, never replacing a file.
TEST_F(FileNameTest, ASetNameIsUsedWhileFreeThenNumberedAndLeavesTheCounterAlone) {
  for (CaptureFileKind kind : {CaptureFileKind::kAvi, CaptureFileKind::kAsf}) {
    SCOPED_TRACE(kind == CaptureFileKind::kAvi ? "avi" : "asf");
    const std::wstring stem = m_temp.Path() + (kind == CaptureFileKind::kAvi ? L"chosen" : L"other");
    const std::wstring set = stem + L".avi";
    WriteFile(set, "preallocated");
    m_namer.MarkPreallocated(set);
    EXPECT_EQ(m_namer.Choose(kind, set, Folder()), set);
    EXPECT_EQ(m_namer.Latest(kind), set);
    // The capture wrote it: from now on it is taken.
    EXPECT_EQ(m_namer.Choose(kind, set, Folder()), stem + L"001.avi");
    WriteFile(stem + L"001.avi", "second");
    WriteFile(stem + L"003.avi", "someone else's");
    EXPECT_EQ(m_namer.Choose(kind, set, Folder()), stem + L"002.avi");
    WriteFile(stem + L"002.avi", "third");
    EXPECT_EQ(m_namer.Choose(kind, set, Folder()), stem + L"004.avi");
    EXPECT_EQ(ReadWholeFile(set), "preallocated");
    EXPECT_EQ(ReadWholeFile(stem + L"003.avi"), "someone else's");
    EXPECT_EQ(m_namer.Counter(kind), 0);
  }
}

TEST_F(FileNameTest, AFreeSetNameIsUsedAsItIsAndAnExistingOneIsNotReplaced) {
  const std::wstring free = m_temp.Path() + L"new.avi";
  EXPECT_EQ(m_namer.Choose(CaptureFileKind::kAvi, free, Folder()), free);
  // Only the file the preallocation just made counts as free; an older one of the name does not.
  const std::wstring old = m_temp.Path() + L"old.avi";
  WriteFile(old, "keep");
  m_namer.MarkPreallocated(m_temp.Path() + L"elsewhere.avi");
  EXPECT_EQ(m_namer.Choose(CaptureFileKind::kAvi, old, Folder()), m_temp.Path() + L"old001.avi");
  // The preallocation of an existing name made the name's next free number: the capture writes
  // that file, and the one after takes the number after it.
  WriteFile(m_temp.Path() + L"old001.avi", "preallocated");
  m_namer.MarkPreallocated(m_temp.Path() + L"old001.avi");
  EXPECT_EQ(m_namer.Choose(CaptureFileKind::kAvi, old, Folder()), m_temp.Path() + L"old001.avi");
  EXPECT_EQ(m_namer.Choose(CaptureFileKind::kAvi, old, Folder()), m_temp.Path() + L"old002.avi");
  EXPECT_EQ(ReadWholeFile(old), "keep");
  // A name without an extension gets its number at the end.
  const std::wstring bare = m_temp.Path() + L"bare";
  WriteFile(bare, "keep");
  EXPECT_EQ(m_namer.Choose(CaptureFileKind::kAvi, bare, Folder()), bare + L"001");
}

}  // namespace

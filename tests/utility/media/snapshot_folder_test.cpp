// Dated snapshot folders and numbered names: the day turning 10 seconds early (also across a year
// and a leap day), the injected clock, free numbers taken past existing files, and folder paths
// that would not fit.
#include <gtest/gtest.h>

#include "frame_image.h"
#include "media_fixture.h"
#include "snapshot_folder.h"

using namespace qel::utility;
using namespace media_test;

namespace {

// Day of week and milliseconds stay zero; only date and time of day are set.
SYSTEMTIME At(int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  return t;
}

struct DateCase {
  SYSTEMTIME time;
  const wchar_t* folder;
};

TEST(DateFolderName, TheDayTurnsTenSecondsBeforeMidnight) {
  // The boundary is exact: 23:59:49 stays on the 15th and 23:59:50 moves to the 16th. 2028 is a
  // leap year, so Feb 28 rolls to 20280229, while 2027 rolls to 20270301.
  const DateCase cases[] = {
      {At(2026, 12, 15, 12, 0, 0), L"20261215"},   {At(2026, 12, 15, 0, 0, 0), L"20261215"},
      {At(2026, 12, 15, 23, 59, 49), L"20261215"}, {At(2026, 12, 15, 23, 59, 50), L"20261216"},
      {At(2026, 12, 15, 23, 59, 55), L"20261216"}, {At(2026, 12, 31, 23, 59, 55), L"20270101"},
      {At(2028, 2, 28, 23, 59, 59), L"20280229"},  {At(2027, 2, 28, 23, 59, 59), L"20270301"},
      {At(2026, 1, 5, 8, 3, 1), L"20260105"},
  };
  for (const DateCase& c : cases) {
    // The streamed time names the failing case.
    EXPECT_EQ(DateFolderNameAt(c.time), c.folder)
        << c.time.wYear << "-" << c.time.wMonth << "-" << c.time.wDay << " " << c.time.wHour
        << ":" << c.time.wMinute << ":" << c.time.wSecond;
  }
}

// Shared by TestClock and every test; each test sets it before asking for a name.
SYSTEMTIME g_clock;
void TestClock(SYSTEMTIME* t) { *t = g_clock; }

class SnapshotFolderTest : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    // Installed after MediaTest::SetUp has redirected the pictures folder. Both counters then
    // restart at 0, so numbers do not depend on earlier tests.
    SetLocalTimeSource(TestClock);
    g_clock = At(2026, 12, 15, 10, 0, 0);
    SetNextSnapshotNumber(SnapshotCounter::kPreview, 0);
    SetNextSnapshotNumber(SnapshotCounter::kStill, 0);
  }
  void TearDown() override {
    // Cleared before the registry is restored, so later tests see the real clock.
    SetLocalTimeSource(nullptr);
    MediaTest::TearDown();
  }
  std::wstring Day(const wchar_t* day) const { return Pictures() + L"\\" + day; }
  static void Touch(const std::wstring& path, const char* text) {
    // CREATE_NEW fails if the file already exists; UniqueHandle closes the handle on return.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    DWORD written = 0;
    WriteFile(file.Get(), text, static_cast<DWORD>(strlen(text)), &written, nullptr);
  }
};

TEST_F(SnapshotFolderTest, TheInjectedClockChoosesTheFolder) {
  EXPECT_EQ(DateFolderName(), L"20261215");
  g_clock = At(2026, 12, 15, 23, 59, 55);
  EXPECT_EQ(DateFolderName(), L"20261216");
  SetLocalTimeSource(nullptr);
  SYSTEMTIME now;
  GetLocalTime(&now);
  // With the source removed, the real local time is used, so only the year digits are compared.
  EXPECT_EQ(DateFolderName().substr(0, 4), std::to_wstring(now.wYear).substr(0, 4));
}

TEST_F(SnapshotFolderTest, SnapshotsAcrossMidnightGoIntoEachDaysFolder) {
  const char bytes[] = "picture";
  std::wstring first, second;
  g_clock = At(2026, 12, 15, 23, 59, 45);
  ASSERT_EQ(WriteNumberedSnapshot(SnapshotCounter::kPreview, L"jpg", bytes, 7, &first), 0);
  g_clock = At(2026, 12, 15, 23, 59, 55);
  // 23:59:55 is within ten seconds of midnight, so this lands in the 16th's folder. The counter
  // carries on to 1 rather than restarting per day.
  ASSERT_EQ(WriteNumberedSnapshot(SnapshotCounter::kPreview, L"jpg", bytes, 7, &second), 0);
  EXPECT_EQ(first, Day(L"20261215") + L"\\Snapshot000000.jpg");
  EXPECT_EQ(second, Day(L"20261216") + L"\\Snapshot000001.jpg");
  EXPECT_EQ(ReadWholeFile(second), "picture");
}

TEST_F(SnapshotFolderTest, TakenNumbersAreSkippedAndTheirFilesKept) {
  ASSERT_TRUE(CreateDirectoryW(Day(L"20261215").c_str(), nullptr));
  Touch(Day(L"20261215") + L"\\Snapshot000000.jpg", "old 0");
  Touch(Day(L"20261215") + L"\\Snapshot000001.jpg", "old 1");
  std::wstring name;
  // Numbers 0 and 1 are taken, so 2 is written and the next preview number becomes 3.
  ASSERT_EQ(WriteNumberedSnapshot(SnapshotCounter::kPreview, L"jpg", "new", 3, &name), 0);
  EXPECT_EQ(name, Day(L"20261215") + L"\\Snapshot000002.jpg");
  EXPECT_EQ(NextSnapshotNumber(SnapshotCounter::kPreview), 3);
  EXPECT_EQ(ReadWholeFile(Day(L"20261215") + L"\\Snapshot000000.jpg"), "old 0");
  EXPECT_EQ(ReadWholeFile(Day(L"20261215") + L"\\Snapshot000001.jpg"), "old 1");
  // Another extension is another name.
  ASSERT_EQ(WriteNumberedSnapshot(SnapshotCounter::kStill, L"png", "p", 1, &name), 0);
  EXPECT_EQ(name, Day(L"20261215") + L"\\Snapshot000000.png");
}

TEST_F(SnapshotFolderTest, PreviewAndStillOfTheSameNumberDoNotReplaceEachOther) {
  std::wstring preview, still;
  ASSERT_EQ(WriteNumberedSnapshot(SnapshotCounter::kPreview, L"bmp", "preview", 7, &preview), 0);
  // The still counter is also 0, but Snapshot000000.bmp now exists, so the still takes 1 and its
  // counter moves to 2.
  ASSERT_EQ(WriteNumberedSnapshot(SnapshotCounter::kStill, L"bmp", "still", 5, &still), 0);
  EXPECT_EQ(preview, Day(L"20261215") + L"\\Snapshot000000.bmp");
  EXPECT_EQ(still, Day(L"20261215") + L"\\Snapshot000001.bmp");
  EXPECT_EQ(ReadWholeFile(preview), "preview");
  EXPECT_EQ(ReadWholeFile(still), "still");
  EXPECT_EQ(NextSnapshotNumber(SnapshotCounter::kPreview), 1);
  EXPECT_EQ(NextSnapshotNumber(SnapshotCounter::kStill), 2);
}

TEST_F(SnapshotFolderTest, AFileInPlaceOfTheDayFolderFailsAndNamesNothing) {
  // A plain file takes the day folder's name, so the folder cannot be created there.
  Touch(Day(L"20261215"), "not a folder");
  std::wstring name = L"stale";
  EXPECT_EQ(WriteNumberedSnapshot(SnapshotCounter::kPreview, L"jpg", "x", 1, &name),
            kImageWriteFailed);
  EXPECT_TRUE(name.empty());
  EXPECT_EQ(ReadWholeFile(Day(L"20261215")), "not a folder");
}

TEST_F(SnapshotFolderTest, APicturesFolderTooLongForTheNamesIsRefusedNotCut) {
  // Nested folders whose path leaves no room for "\yyyymmdd\Snapshot000000.ext".
  std::wstring deep = Pictures();
  // Appends segments of up to 60 'd's until the path is exactly capacity minus 20. The remaining
  // 20 characters cannot hold "\20261215\Snapshot000000.jpg", which is 28.
  while (deep.size() < kSnapshotPathCapacity - 20) {
    deep += L"\\" + std::wstring(std::min<size_t>(60, kSnapshotPathCapacity - 20 - deep.size()), L'd');
    // A folder left by an earlier run is accepted.
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  }
  PointPicturesAt(deep);
  std::wstring name = L"stale";
  EXPECT_EQ(WriteNumberedSnapshot(SnapshotCounter::kPreview, L"jpg", "x", 1, &name),
            kImageNameTooLong);
  EXPECT_TRUE(name.empty());
  // A refused name creates no day folder either.
  EXPECT_FALSE(FileExists(deep + L"\\20261215"));
}

}  // namespace

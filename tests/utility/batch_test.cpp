// Register batch files, the output-mode switch tables and the gray conversion.
#include <gtest/gtest.h>

#include "qel_utility.h"
#include "utility_world.h"

using namespace utility_test;

namespace {

// The tests use the camera that the PluggedCameraTest base provides.
class BatchTest : public PluggedCameraTest {};

// Each case's text is written to a temporary file and run through all three batch entry points,
// and each one must produce the same writes. The cases show the parsing rules: addresses are hex
// with or without a 0x/0X prefix, and text after the value is ignored. CRLF line ends and a
// missing last newline are accepted. Lines starting with ; or //, blank lines and a line holding
// only an address all write nothing. An empty file returns 0 with no writes.
TEST_F(BatchTest, FileTable) {
  struct Case {
    const char* name;
    std::string text;
    Writes writes;
  } cases[] = {
      {"plain", "0207 11\n0208 22\n", {{0x207, 0x11}, {0x208, 0x22}}},
      {"prefixes", "0x0207 0x33\n0X208 0x44 trailing text\n", {{0x207, 0x33}, {0x208, 0x44}}},
      {"crlf", "0207 55\r\n0208 66\r\n", {{0x207, 0x55}, {0x208, 0x66}}},
      {"no-last-end", "0207 77\n0208 88", {{0x207, 0x77}, {0x208, 0x88}}},
      {"comments", "; sensor set-up\n\n0207 99\n   \n0209\n// end\n", {{0x207, 0x99}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = WriteTempFile(std::string(c.name) + ".txt", c.text);
    // Mark is taken before each call so that the following Writes check covers only what that call
    // sent.
    camera->Mark();
    EXPECT_EQ(QEL_KestrunFile(path.c_str()), 0);
    EXPECT_EQ(camera->Writes(), c.writes);
    camera->Mark();
    EXPECT_EQ(QEL_KestrunFileByIdx(path.c_str(), 0), 0);
    EXPECT_EQ(camera->Writes(), c.writes);
    camera->Mark();
    // The second argument is the delay and the third is the device index, as the negative-delay
    // and bad-index tests also show.
    EXPECT_EQ(QEL_KestrunFileDelaymsByIdx(path.c_str(), 1, 0), 0);
    EXPECT_EQ(camera->Writes(), c.writes);
  }
}

// A folder path, a missing file, an index with no device and a negative index each return 1. The
// journal must stay empty, so the file check and the index check both happen before anything
// reaches the camera.
TEST_F(BatchTest, FolderMissingFileAndBadIndexWriteNothing) {
  const std::wstring file = WriteTempFile("one.txt", "0207 1\n");
  const std::wstring folder = file.substr(0, file.find_last_of(L'\\'));
  EXPECT_EQ(QEL_KestrunFile(folder.c_str()), 1);
  EXPECT_EQ(QEL_KestrunFileByIdx(folder.c_str(), 0), 1);
  EXPECT_EQ(QEL_KestrunFileByIdx((folder + L"\\missing.txt").c_str(), 0), 1);
  EXPECT_EQ(QEL_KestrunFileByIdx(file.c_str(), 3), 1);
  EXPECT_EQ(QEL_KestrunFileDelaymsByIdx(file.c_str(), 0, -1), 1);
  EXPECT_TRUE(camera->Journal().empty());
}

// A line whose write fails does not stop the batch: the next line is still written, and the
// failure code (kFault, not 1) becomes the call's result.
TEST_F(BatchTest, FailedWriteGoesOnAndIsTheResult) {
  const std::wstring path = WriteTempFile("fail.txt", "0207 1\n0208 2\n");
  camera->State()->registerFailures = 10;  // every try of the first line's address
  EXPECT_EQ(QEL_KestrunFileByIdx(path.c_str(), 0), kFault);
  EXPECT_EQ(camera->Writes(), (Writes{{0x208, 2}}));
}

// A delay of -1 must not become an endless wait. The call has to return, with both lines written.
TEST_F(BatchTest, NegativeDelayDoesNotSleepForever) {
  const std::wstring path = WriteTempFile("delay.txt", "0207 1\n0208 2\n");
  EXPECT_EQ(QEL_KestrunFileDelaymsByIdx(path.c_str(), -1, 0), 0);
  EXPECT_EQ(camera->Writes(), (Writes{{0x207, 1}, {0x208, 2}}));
}

// For each Ex function, the type argument selects a fixed write sequence. Types 1 and 2 are
// accepted, and a type outside them (3 for QEL_YUV2RawEx, 0 for QEL_Raw2YUVEx) returns -5 and
// writes nothing.
TEST_F(BatchTest, SwitchTables) {
  struct Case {
    int32_t (*call)(int32_t);
    int32_t type;
    int32_t result;
    Writes writes;
  } cases[] = {
      {QEL_YUV2RawEx, 1, 0, {{0x0001, 1}, {0x0008, 0x400}, {0x003A, 0}, {0xF506, 1},
                             {0xF214, 0x40}, {0xF20D, 2}, {0xF20C, 8}, {0xF20C, 0x0C}}},
      {QEL_YUV2RawEx, 2, 0, {{0x0016, 0xE6DF}, {0x321C, 0x3003}, {0x3330, 0x40},
                             {0x098C, 0xA115}, {0x0990, 2}, {0x098C, 0xA103}, {0x0990, 2}}},
      {QEL_Raw2YUVEx, 1, 0, {{0x0001, 1}, {0x0008, 0xC900}, {0x003A, 6}, {0xF506, 0},
                             {0xF214, 0}, {0xF20D, 0}, {0xF20C, 8}, {0xF20C, 0x0C}}},
      {QEL_Raw2YUVEx, 2, 0, {{0x3330, 0}}},
      {QEL_YUV2RawEx, 3, -5, {}},
      {QEL_Raw2YUVEx, 0, -5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    camera->Mark();
    EXPECT_EQ(c.call(c.type), c.result);
    EXPECT_EQ(camera->Writes(), c.writes);
  }
  // The argument-free forms are checked only loosely against the type 1 tables. QEL_YUV2Raw must
  // send eight writes, like type 1, and QEL_Raw2YUV's second write must match type 1's second
  // write.
  camera->Mark();
  EXPECT_EQ(QEL_YUV2Raw(), 0);
  EXPECT_EQ(camera->Writes().size(), 8u);
  camera->Mark();
  EXPECT_EQ(QEL_Raw2YUV(), 0);
  EXPECT_EQ(camera->Writes()[1], (std::pair<uint16_t, uint16_t>{0x0008, 0xC900}));
}

// The conversion works in place on 24-bit pixels: it sets all three bytes of each pixel to one
// luma value. White maps to 235 and black maps to 16.
TEST(GrayConversionTest, WhiteBlackAndOddSizes) {
  std::vector<uint8_t> white(2 * 2 * 3, 255), black(2 * 2 * 3, 0);
  QEL_RawMode_RGB24(white.data(), 2, 2);
  QEL_RawMode_RGB24(black.data(), 2, 2);
  EXPECT_EQ(white, std::vector<uint8_t>(12, 235));
  EXPECT_EQ(black, std::vector<uint8_t>(12, 16));
  // 3 x 3 with a guard byte after the image: every pixel converted, nothing beyond.
  std::vector<uint8_t> odd(3 * 3 * 3 + 1, 255);
  // A 3x3 image occupies exactly 27 bytes, so rows are taken as packed 9-byte rows. Rows padded to
  // four bytes (12 each) would reach the guard byte.
  QEL_RawMode_RGB24(odd.data(), 3, 3);
  EXPECT_EQ(std::vector<uint8_t>(odd.begin(), odd.end() - 1), std::vector<uint8_t>(27, 235));
  EXPECT_EQ(odd.back(), 255);
  // Blue 0, green 0, red 255: ((66 * 255 + 128) >> 8) + 16 = 82.
  std::vector<uint8_t> red = {0, 0, 255};
  QEL_RawMode_RGB24(red.data(), 1, 1);
  EXPECT_EQ(red, (std::vector<uint8_t>{82, 82, 82}));
  // No rows, negative rows or no columns: the image stays as it is.
  for (const auto& size : {std::pair<int32_t, int32_t>{1, 0}, {1, -1}, {0, 1}}) {
    std::vector<uint8_t> untouched = {0, 0, 255};
    // The first size argument is the column count and the second is the row count.
    QEL_RawMode_RGB24(untouched.data(), size.first, size.second);
    EXPECT_EQ(untouched, (std::vector<uint8_t>{0, 0, 255})) << size.first << 'x' << size.second;
  }
  // A null image is not touched (a write through it would end the test program).
  QEL_RawMode_RGB24(nullptr, 2, 2);
}

TEST_F(BatchTest, SwitchesReportAFailedWrite) {
  // With every request failing, both the plain and the Ex switch calls must return kFault, not 1
  // or -5.
  camera->State()->registerFailures = qel::sim::kAllRequests;
  EXPECT_EQ(QEL_YUV2Raw(), kFault);
  EXPECT_EQ(QEL_Raw2YUVEx(2), kFault);
  camera->State()->registerFailures = 0;
  EXPECT_TRUE(camera->Writes().empty());
}

// A batch file larger than any real one is refused before it is read.
TEST_F(BatchTest, AFileBeyondTheBoundIsRefused) {
  // One write and a comment line, 1 MiB in all; one byte more is refused before it is read.
  const std::string bound = "0207 11\n" + std::string(1024 * 1024 - 9, ';') + "\n";
  // bound is 8 + (1048576 - 9) + 1 = 1048576 bytes, so bound plus one ';' is 1048577 bytes. All
  // three entry points must refuse this file with 1, and nothing may reach the camera.
  const std::wstring big = WriteTempFile("big.txt", bound + ";");
  EXPECT_EQ(QEL_KestrunFile(big.c_str()), 1);
  EXPECT_EQ(QEL_KestrunFileByIdx(big.c_str(), 0), 1);
  EXPECT_EQ(QEL_KestrunFileDelaymsByIdx(big.c_str(), 0, 0), 1);
  EXPECT_TRUE(camera->Journal().empty());
  // A file of exactly the bound is read in full. Its long ; line writes nothing, so only the 0x207
  // write appears.
  const std::wstring atBound = WriteTempFile("bound.txt", bound);
  EXPECT_EQ(QEL_KestrunFile(atBound.c_str()), 0);
  EXPECT_EQ(camera->Writes(), (Writes{{0x207, 0x11}}));
}

// Without a register path (driver type 2) the sequences report 1, as the register exports do.
TEST_F(UtilityTest, SequencesOnADeviceWithoutRegisterPathReportOne) {
  auto camera = Plug(L"5678", L"7&7e570001&0&0000", L"another");
  // Creating the device object still succeeds on this driver, so each 1 below comes from the call
  // itself.
  ASSERT_EQ(QEL_CreateDeviceObject(), 0);
  for (auto call : {&QEL_YUV2Raw, &QEL_Raw2YUV, &QEL_DoOV3640AF_Reset, &QEL_DoOV3640AF_Once,
                    &QEL_CaptureOV3640After})
    EXPECT_EQ(call(), 1);
  EXPECT_EQ(QEL_CaptureOV3640Before(480, 1536, 1, 1), 1);
  EXPECT_EQ(QEL_CaptureOV3640NightMode(0), 1);
  EXPECT_EQ(QEL_SetPropertyValue(0x207, 1), 1);
}

}  // namespace

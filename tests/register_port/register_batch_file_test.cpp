// Register batch files: which lines write what, and reading a file as it lies on disk.
#include "register_batch_file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "test_process.h"

namespace {

// writes says whether the line should produce a write. address and value are checked only when it
// does.
struct LineCase {
  const char* line;
  bool writes;
  uint16_t address, value;
};

class BatchLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(BatchLine, YieldsOneWriteOnlyFromTwoNumbers) {
  const LineCase c = GetParam();
  // Starts with marker values, so a line that writes nothing can be shown to leave the output
  // exactly as it was.
  RegisterWrite w{0xAAAA, 0xBBBB};
  EXPECT_EQ(c.writes, ParseRegisterBatchLine(c.line, &w)) << c.line;
  if (c.writes) {
    EXPECT_EQ(c.address, w.address) << c.line;
    EXPECT_EQ(c.value, w.value) << c.line;
  } else {
    EXPECT_EQ(RegisterWrite({0xAAAA, 0xBBBB}), w) << "a line without a write leaves the output";
  }
}

// The cases cover hex with or without 0x in either case, any leading blanks or tabs, and text
// after the second number. They also cover digit runs longer than 16 bits, which keep their low 16
// bits (12345 gives 0x2345). A line gives no write when it lacks two leading numbers, for example
// when ";" comes first or a non-hex letter starts a number.
INSTANTIATE_TEST_SUITE_P(
    Lines, BatchLine,
    ::testing::Values(LineCase{"F000 1", true, 0xF000, 0x0001},
                      LineCase{"0xF001 0x2", true, 0xF001, 0x0002},
                      LineCase{"0XABCD 0Xef", true, 0xABCD, 0x00EF},
                      LineCase{"  \t d160\t\t3", true, 0xD160, 0x0003},
                      LineCase{"3a00 78 ; night mode off", true, 0x3A00, 0x0078},
                      LineCase{"3a00 78zz", true, 0x3A00, 0x0078},
                      LineCase{"F000 1\r", true, 0xF000, 0x0001},
                      LineCase{"12345 6789A", true, 0x2345, 0x789A},  // cut to 16 bits
                      LineCase{"FFFFFFFFF 1", true, 0xFFFF, 0x0001},  // long digit runs wrap
                      LineCase{"", false, 0, 0}, LineCase{"   \t", false, 0, 0},
                      LineCase{"\r", false, 0, 0}, LineCase{"// comment", false, 0, 0},
                      LineCase{"# 1 2", false, 0, 0}, LineCase{"F000", false, 0, 0},
                      LineCase{"F000 ; 1", false, 0, 0}, LineCase{"F000 zz", false, 0, 0},
                      LineCase{"0x 5", false, 0, 0},  // "0" then text: one number
                      LineCase{"g1 2", false, 0, 0}));

TEST(BatchText, WritesInFileOrderAndSkipsLinesWithoutTwoNumbers) {
  // The expected list skips the blank line, the "; bank 3" line and the lone "12", and "3c00 4\r"
  // still parses despite its CR.
  const std::vector<RegisterWrite> expected = {{0xF000, 1}, {0xF001, 2}, {0x3C00, 4}, {0xF002, 3}};
  EXPECT_EQ(expected,
            ParseRegisterBatchText("0xF000 1\nF001 0x2\n\n; bank 3\n3c00 4\r\n12\nF002 3"));
  // A last line without its end still counts; an empty last line adds nothing.
  EXPECT_EQ(std::vector<RegisterWrite>({{0xF000, 1}, {0xF001, 2}}),
            ParseRegisterBatchText("0xF000 1\nF001 0x2\n"));
  // Empty text gives an empty list, not an error.
  EXPECT_TRUE(ParseRegisterBatchText("").empty());
  EXPECT_TRUE(ParseRegisterBatchText("\n\n# nothing\n").empty());
}

TEST(BatchFile, ReadsTheWholeFileBytesAsTheyAre) {
  TempFolder folder;
  const std::wstring path = folder.Path() + L"regs_3M.txt";
  // Long enough to span several reads, with CR LF line ends.
  std::string text;
  std::vector<RegisterWrite> expected;
  // Each line is 15 bytes ("0x1000 0x0000\r\n"), so the file is 2000 × 15 = 30000 bytes.
  for (int i = 0; i < 2000; ++i) {
    char line[32];
    std::snprintf(line, sizeof(line), "0x%04X 0x%04X\r\n", 0x1000 + i, i);
    text += line;
    expected.push_back({static_cast<uint16_t>(0x1000 + i), static_cast<uint16_t>(i)});
  }
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, f);
  DWORD written = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);

  std::vector<RegisterWrite> writes;
  ASSERT_TRUE(ReadRegisterBatchFile(path, &writes));
  EXPECT_EQ(expected, writes);
  // A missing file makes the call return false.
  EXPECT_FALSE(ReadRegisterBatchFile(folder.Path() + L"missing.txt", &writes));
}

}  // namespace

// The sample host's command line.
#include <gtest/gtest.h>

#include "options.h"

using namespace simhost;

namespace {

// Wraps ParseOptions, passing the success flag out through ok and the message through error when
// asked.
Options Parse(std::vector<std::wstring> args, bool* ok, std::wstring* error = nullptr) {
  Options o;
  std::wstring e;
  *ok = ParseOptions(args, &o, &e);
  if (error) *error = e;
  return o;
}

TEST(HostOptions, CaptureWithEverything) {
  bool ok = false;
  // --format takes two arguments, the size and then the format name, and the lowercase "yuy2" is
  // expected back in upper case.
  Options o = Parse({L"capture", L"Cam", L"--format", L"640x480", L"yuy2", L"--fps", L"15",
                     L"--seconds", L"3", L"--save-frame", L"f.bmp", L"--avi", L"a.avi"},
                    &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(o.command, Command::Capture);
  EXPECT_EQ(o.device, L"Cam");
  EXPECT_TRUE(o.format.given);
  EXPECT_FALSE(o.format.byIndex);
  EXPECT_EQ(o.format.width, 640);
  EXPECT_EQ(o.format.height, 480);
  EXPECT_EQ(o.format.fourcc, L"YUY2");
  EXPECT_DOUBLE_EQ(o.fps, 15);
  EXPECT_DOUBLE_EQ(o.seconds, 3);
  EXPECT_EQ(o.saveFrame, L"f.bmp");
  EXPECT_EQ(o.avi, L"a.avi");
}

// Cases that are meant to fail leave the other fields at zero or null; those fields are read only
// when ok is true.
struct FormatCase {
  const wchar_t* text;
  bool ok;
  bool byIndex;
  int index, width, height;
  const wchar_t* fourcc;
};

class FormatChoiceTest : public ::testing::TestWithParam<FormatCase> {};

// Depending on byIndex, an index case checks only the index, and a size case checks the width,
// height and format name.
TEST_P(FormatChoiceTest, Parses) {
  const FormatCase& c = GetParam();
  FormatChoice f;
  ASSERT_EQ(ParseFormatChoice(c.text, &f), c.ok) << testing::PrintToString(std::wstring(c.text));
  if (!c.ok) return;
  EXPECT_EQ(f.byIndex, c.byIndex);
  if (c.byIndex) {
    EXPECT_EQ(f.index, c.index);
  } else {
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    EXPECT_EQ(f.fourcc, c.fourcc);
  }
}

// Both a space and a colon may separate the size from the format name, an upper-case X is
// accepted, and the format name is upper-cased. A zero width, a missing side, a negative index,
// trailing whitespace and a number too large for an int are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatChoiceTest,
    ::testing::Values(FormatCase{L"0", true, true, 0, 0, 0, L""},
                      FormatCase{L"17", true, true, 17, 0, 0, L""},
                      FormatCase{L"640x480", true, false, 0, 640, 480, L""},
                      FormatCase{L"320X240 MJPG", true, false, 0, 320, 240, L"MJPG"},
                      FormatCase{L"160x120:rgb24", true, false, 0, 160, 120, L"RGB24"},
                      FormatCase{L"", false}, FormatCase{L"-1", false}, FormatCase{L"x480", false},
                      FormatCase{L"640x", false}, FormatCase{L"0x480", false},
                      FormatCase{L"640x480 ", false}, FormatCase{L"abc", false},
                      FormatCase{L"99999999999", false}));

// Args holds the whole command line, starting with the command word.
struct BadCase {
  std::vector<std::wstring> args;
};

class BadCommandLine : public ::testing::TestWithParam<BadCase> {};

// A refused command line must also leave an error message.
TEST_P(BadCommandLine, IsRefusedWithAMessage) {
  bool ok = true;
  std::wstring error;
  Parse(GetParam().args, &ok, &error);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(error.empty());
}

// The cases are: no command, an unknown command, formats with nothing after it, capture without a
// device, list with an extra argument, an option missing its value, zero or non-numeric seconds,
// negative fps, a malformed format and an unknown option.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommandLine,
    ::testing::Values(BadCase{{}}, BadCase{{L"record"}}, BadCase{{L"formats"}},
                      BadCase{{L"capture", L"--seconds", L"1"}},
                      BadCase{{L"list", L"extra"}},
                      BadCase{{L"capture", L"Cam", L"--seconds"}},
                      BadCase{{L"capture", L"Cam", L"--seconds", L"0"}},
                      BadCase{{L"capture", L"Cam", L"--seconds", L"abc"}},
                      BadCase{{L"capture", L"Cam", L"--fps", L"-5"}},
                      BadCase{{L"capture", L"Cam", L"--format", L"big"}},
                      BadCase{{L"capture", L"Cam", L"--color", L"red"}}));

}  // namespace

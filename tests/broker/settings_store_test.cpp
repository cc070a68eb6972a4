/*
 * Checks the broker's settings store against a real INI file: where the file lies beside the
 * program, how a comma list is split, how a stored value is parsed, how VID and PID lists are
 * paired into cameras, and how each camera build's values are loaded from and saved to a section
 * of its own. The pure helpers are tested on their own first. The IniFileTest fixture then gives
 * each case a fresh file and reads the raw keys back through the profile API, so what the store
 * writes can be checked apart from what it loads.
 */
#include "settings_store.h"

#include "trace_lines.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <climits>

namespace {

struct IniPathCase {
  const wchar_t* program;
  const wchar_t* ini;
};

// Only the extension of the last file name is swapped. A dot in a folder name is ignored, an
// upper-case EXE still becomes ".ini", a name without an extension gets ".ini" appended, and a
// program already ending in ".ini" gets a second one, so the result never equals the program path.
TEST(IniPath, ReplacesOnlyTheProgramFileNamesExtension) {
  const IniPathCase cases[] = {
      {L"C:\\Tools\\QELRegistryTool.exe", L"C:\\Tools\\QELRegistryTool.ini"},
      {L"C:\\my.exe.files\\QELRegistryTool.exe", L"C:\\my.exe.files\\QELRegistryTool.ini"},
      {L"C:\\my.exe\\tool.exe", L"C:\\my.exe\\tool.ini"},
      {L"C:\\Tools\\QELRegistryTool.EXE", L"C:\\Tools\\QELRegistryTool.ini"},
      {L"C:\\Tools\\tool.exe.exe", L"C:\\Tools\\tool.exe.ini"},
      {L"C:\\dir.exe\\tool", L"C:\\dir.exe\\tool.ini"},
      {L"C:\\Tools\\tool.ini", L"C:\\Tools\\tool.ini.ini"},
      {L"tool.exe", L"tool.ini"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IniPathFromProgramPath(c.program), c.ini) << c.program;
    EXPECT_NE(IniPathFromProgramPath(c.program), c.program) << "never the program file itself";
  }
}

TEST(IniPath, RunningProgramsIniLiesBesideIt) {
  wchar_t module[MAX_PATH];
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring expected = module;
  // This drops the last four characters, which assumes the test binary's name ends in a
  // four-character extension such as ".exe"; for example "C:\t\x.exe" becomes "C:\t\x.ini".
  expected = expected.substr(0, expected.size() - 4) + L".ini";
  EXPECT_EQ(GetIniFilePath(), expected);
}

// Empty fields before, between or after commas are dropped, while spaces inside a field are kept
// as they are.
TEST(SplitCommaList, SkipsEmptyFields) {
  using List = std::vector<std::wstring>;
  EXPECT_EQ(SplitCommaList(L"1234,,abcd"), (List{L"1234", L"abcd"}));
  EXPECT_EQ(SplitCommaList(L",a,b,"), (List{L"a", L"b"}));
  EXPECT_EQ(SplitCommaList(L""), List{});
  EXPECT_EQ(SplitCommaList(L",,,"), List{});
  EXPECT_EQ(SplitCommaList(L" a , b"), (List{L" a ", L" b"})) << "entries are not trimmed";
  EXPECT_EQ(SplitCommaList(L"-1000"), List{L"-1000"});
}

// Leading blanks and a sign are accepted and parsing stops at the first non-digit. Text with no
// leading digits gives 0, and so does "- 3", because the blank after the sign ends the number.
// Values outside 32 bits clamp to INT_MAX or INT_MIN.
TEST(StoredValue, ParsesLikeADecimalConversion) {
  const std::pair<const wchar_t*, int32_t> cases[] = {
      {L"abc", 0},        {L" -25", -25},  {L"12x", 12},   {L"+7", 7},
      {L"", 0},           {L"-1000", -1000}, {L"\t 3", 3}, {L"- 3", 0},
      {L"99999999999", INT_MAX}, {L"-99999999999", INT_MIN}, {L"-2147483648", INT_MIN},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseStoredValue(text), value) << text;
}

// The lists are paired by position after splitting, so the empty field between "1234" and "abcd"
// does not shift the pairing.
TEST(CameraList, PairsByPositionAndNeedsBothTexts) {
  CameraList list = PairCameraLists(SplitCommaList(L"1234,,abcd"), SplitCommaList(L"5678,9abc"));
  EXPECT_EQ(list.vids, (std::vector<std::wstring>{L"1234", L"abcd"}));
  EXPECT_EQ(list.pids, (std::vector<std::wstring>{L"5678", L"9abc"}));

  list = PairCameraLists({L"1111", L"2222", L"3333"}, {L"aaaa"});
  EXPECT_EQ(list.vids, std::vector<std::wstring>{L"1111"}) << "a VID without a PID is no camera";
  EXPECT_EQ(list.pids, std::vector<std::wstring>{L"aaaa"});

  // The whole pair is dropped when one text is too long. Here the 8-character VID goes with its
  // PID, leaving only 1234/5678, while 7 characters are kept.
  list = PairCameraLists({L"12345678", L"1234"}, {L"5678", L"5678"});
  EXPECT_EQ(list.vids, std::vector<std::wstring>{L"1234"}) << "too long for the block's field";
  list = PairCameraLists({L"1234567"}, {L"7654321"});
  EXPECT_EQ(list.vids.size(), 1u) << "7 characters fit";
}

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // The process id in the name keeps parallel test processes off each other's file, and deleting
    // the file first clears one left behind by an interrupted run.
    path = std::wstring(folder) + L"qel settings store " + std::to_wstring(GetCurrentProcessId()) +
           L".ini";
    DeleteFileW(path.c_str());
  }
  void TearDown() override { DeleteFileW(path.c_str()); }
  void Write(const wchar_t* section, const wchar_t* key, const wchar_t* value) {
    WritePrivateProfileStringW(section, key, value, path.c_str());
  }
  std::wstring Read(const wchar_t* section, const wchar_t* key) {
    wchar_t buffer[512];
    GetPrivateProfileStringW(section, key, L"<none>", buffer, 512, path.c_str());
    return buffer;
  }
  bool Exists() const { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
  std::wstring path;
};

// Without a file, each camera list reads as the single entry "-1000", and every Tandro slot is set
// to VALUE_NOT_STORED. The Tandro2 slots keep the zero from value-initialisation, and loading
// creates no file.
TEST_F(IniFileTest, NoFileMeansNoCameraAndNothingStored) {
  CameraList list = ReadCameraList(path);
  EXPECT_EQ(list.vids, std::vector<std::wstring>{L"-1000"});
  EXPECT_EQ(list.pids, std::vector<std::wstring>{L"-1000"});
  QELRegistryToolParam block{};
  LoadTandroValues(path, &block);
  for (int v : block.TandroProcAmp) EXPECT_EQ(v, VALUE_NOT_STORED);
  for (int v : block.TandroCameraControl) EXPECT_EQ(v, VALUE_NOT_STORED);
  for (int v : block.Tandro2ProcAmp) EXPECT_EQ(v, 0) << "the other build is untouched";
  EXPECT_FALSE(Exists());
}

// A key that is present but empty differs from an absent one: it gives an empty list rather than
// "-1000".
TEST_F(IniFileTest, EmptyListValueWatchesNoCamera) {
  Write(kToolSection, L"VID", L"");
  Write(kToolSection, L"PID", L"");
  CameraList list = ReadCameraList(path);
  EXPECT_TRUE(list.vids.empty());
}

// Empty and non-numeric texts load as 0 through the decimal parse, and a key never written stays
// VALUE_NOT_STORED.
TEST_F(IniFileTest, EmptyOrTextValuesLoadAsZero) {
  Write(kTandroSection, L"BrightnessCurrentValue", L"");
  Write(kTandroSection, L"ContrastCurrentValue", L"abc");
  Write(kTandroSection, L"HueCurrentValue", L" -25");
  QELRegistryToolParam block{};
  LoadTandroValues(path, &block);
  EXPECT_EQ(block.TandroProcAmp[kBrightness], 0);
  EXPECT_EQ(block.TandroProcAmp[kContrast], 0);
  EXPECT_EQ(block.TandroProcAmp[kHue], -25);
  EXPECT_EQ(block.TandroProcAmp[kSaturation], VALUE_NOT_STORED);
}

TEST_F(IniFileTest, SaveWritesAllFifteenKeysOfItsBuildOnly) {
  QELRegistryToolParam block{};
  for (int i = 0; i < kProcAmpValueCount; ++i) block.TandroProcAmp[i] = 100 + i;
  for (int i = 0; i < kCameraControlValueCount; ++i) block.TandroCameraControl[i] = -5 - i;
  SaveTandroValues(path, &block);
  for (int i = 0; i < kProcAmpValueCount; ++i)
    EXPECT_EQ(Read(kTandroSection, kProcAmpIniKeys[i]), std::to_wstring(100 + i));
  for (int i = 0; i < kCameraControlValueCount; ++i)
    EXPECT_EQ(Read(kTandroSection, kCameraControlIniKeys[i]), std::to_wstring(-5 - i));
  EXPECT_EQ(Read(kTandro2Section, kProcAmpIniKeys[0]), L"<none>");

  QELRegistryToolParam loaded{};
  LoadTandroValues(path, &loaded);
  EXPECT_EQ(0, memcmp(loaded.TandroProcAmp, block.TandroProcAmp, sizeof(block.TandroProcAmp)));
  EXPECT_EQ(0, memcmp(loaded.TandroCameraControl, block.TandroCameraControl,
                      sizeof(block.TandroCameraControl)));
}

// kGain is index 8 and kRoll index 2, so the Tandro2 section must give 50+8 = 58 and 70+2 = 72,
// and the Tandro section 0+8 = 8 and 20+2 = 22. Any mix-up between the sections shows as a wrong
// number.
TEST_F(IniFileTest, BuildsAreKeptApart) {
  QELRegistryToolParam block{};
  for (int i = 0; i < kProcAmpValueCount; ++i) {
    block.TandroProcAmp[i] = i;
    block.Tandro2ProcAmp[i] = 50 + i;
  }
  for (int i = 0; i < kCameraControlValueCount; ++i) {
    block.TandroCameraControl[i] = 20 + i;
    block.Tandro2CameraControl[i] = 70 + i;
  }
  SaveTandroValues(path, &block);
  SaveTandro2Values(path, &block);
  QELRegistryToolParam loaded{};
  LoadTandro2Values(path, &loaded);
  EXPECT_EQ(loaded.Tandro2ProcAmp[kGain], 58);
  EXPECT_EQ(loaded.Tandro2CameraControl[kRoll], 72);
  EXPECT_EQ(loaded.TandroProcAmp[kGain], 0) << "a VGA load leaves the 3 MP slots";
  LoadTandroValues(path, &loaded);
  EXPECT_EQ(loaded.TandroProcAmp[kGain], 8);
  EXPECT_EQ(loaded.TandroCameraControl[kRoll], 22);
}

// With a null block, nothing is read or written: the key already in the file stays and no Tandro2
// section appears.
TEST_F(IniFileTest, MissingBlockMakesTransfersNoOps) {
  Write(kTandroSection, L"GainCurrentValue", L"3");
  LoadTandroValues(path, nullptr);
  LoadTandro2Values(path, nullptr);
  SaveTandro2Values(path, nullptr);
  SaveTandroValues(path, nullptr);
  EXPECT_EQ(Read(kTandroSection, L"GainCurrentValue"), L"3");
  EXPECT_EQ(Read(kTandro2Section, L"GainCurrentValue"), L"<none>");
}

// A value cut to the buffer would end in a part of an entry, which then matches as a substring of
// a device path: a value longer than 259 characters is refused whole, and said so.
TEST_F(IniFileTest, OverLongValueIsRefusedWithATraceLine) {
  // The reader is started before any read, so the trace lines written during the loop are caught.
  DebugOutputReader reader;
  ASSERT_TRUE(reader.Started());
  const std::pair<size_t, bool> cases[] = {{259, true}, {260, false}, {300, false}};
  for (const auto& [length, kept] : cases) {
    SCOPED_TRACE(length);
    // "1234," is 5 characters plus length-5 sevens, so the value is exactly length characters
    // long. 259 is kept, while 260 and 300 come back as the "-1000" default.
    const std::wstring list = L"1234," + std::wstring(length - 5, L'7');
    Write(kToolSection, L"PID", list.c_str());
    EXPECT_EQ(ReadToolSetting(path, L"PID"), kept ? list : std::wstring(L"-1000"));
  }
  // Filtering by this process's id ignores trace lines from other programs writing to the debug
  // output at the same time.
  EXPECT_TRUE(WaitForTraceLine(reader, "the value of PID in", 5000, GetCurrentProcessId()));
  EXPECT_TRUE(WaitForTraceLine(reader, "is longer than 259 characters and is refused", 5000,
                               GetCurrentProcessId()));
}

}  // namespace

// Setup.exe as a real process: copied beside the installer stand-in, started with each option,
// read back from the stand-in's record and from its own message boxes.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "debug_output_reader.h"
#include "live_window.h"
#include "record_file.h"
#include "test_process.h"

namespace {

// Upper bound in ms on each wait for the launcher's exit or its message box.
constexpr DWORD kRunMs = 60000;

// Each test gets a fresh root with a launcher folder and a temp folder whose names have blanks.
// Copies of Setup.exe and siminstaller.exe go into the launcher folder, and siminstaller.log there
// is the record read back.
class SetupLauncher : public testing::Test {
 protected:
  void SetUp() override {
    m_folder = m_root.Path() + L"setup folder";
    // The trailing backslash matters: the expected default log path is m_temp followed directly by
    // test.log.
    m_temp = m_root.Path() + L"temp with blanks\\";
    CreateDirectoryW(m_folder.c_str(), nullptr);
    CreateDirectoryW(m_temp.c_str(), nullptr);
  }

  void PlaceLauncher(const std::wstring& name = L"Setup.exe") {
    ASSERT_TRUE(CopyFileW((ExecutableFolder() + L"Setup.exe").c_str(),
                          (m_folder + L"\\" + name).c_str(), FALSE));
    m_launcher = m_folder + L"\\" + name;
  }
  // The INI has a fixed name whatever the copy is called, so a later call overwrites the settings
  // an earlier call wrote.
  void PlaceInstaller(const std::wstring& name = L"VaroInstaller.exe", int exitCode = 0,
                      int confirmWindows = 0) {
    ASSERT_TRUE(CopyFileW((ExecutableFolder() + L"siminstaller.exe").c_str(),
                          (m_folder + L"\\" + name).c_str(), FALSE));
    std::ofstream((m_folder + L"\\siminstaller.ini").c_str())
        << "[Installer]\r\nExitCode=" << exitCode << "\r\nConfirmWindows=" << confirmWindows
        << "\r\n";
  }

  // TMP and TEMP both point at the chosen folder, which then serves as the launcher's temp folder
  // for the log path and the free-space check. An empty temp means m_temp.
  StartedProgram Launch(const std::wstring& arguments, const std::wstring& temp = {}) {
    const std::wstring tempFolder = temp.empty() ? m_temp : temp;
    return StartProgram(m_launcher, arguments, {}, {L"TMP=" + tempFolder, L"TEMP=" + tempFolder});
  }

  // Runs the launcher to its end; returns its exit code.
  DWORD Run(const std::wstring& arguments) {
    StartedProgram setup = Launch(arguments);
    EXPECT_TRUE(setup) << "the launcher did not start, error " << setup.error;
    DWORD exitCode = STILL_ACTIVE;
    EXPECT_TRUE(setup.WaitForExit(kRunMs, &exitCode));
    return exitCode;
  }

  // Expects the launcher to show the one message box, presses OK and returns the exit code.
  DWORD RunExpectingMessage(const std::wstring& arguments, const std::wstring& message,
                            const std::wstring& temp = {}) {
    StartedProgram setup = Launch(arguments, temp);
    EXPECT_TRUE(setup) << "the launcher did not start, error " << setup.error;
    HWND box = WaitForDialogOf(setup.processId, kRunMs);
    EXPECT_NE(box, nullptr);
    if (box) {
      // The launcher's own dialog stays hidden: the box is all there is to see.
      EXPECT_EQ(VisibleWindowsOf(setup.processId), std::vector<HWND>{box});
      EXPECT_EQ(StaticTexts(box), std::vector<std::wstring>{message});
      EXPECT_EQ(ButtonIds(box), std::vector<int>{IDOK});
      PressButton(box, IDOK);
    }
    DWORD exitCode = STILL_ACTIVE;
    EXPECT_TRUE(setup.WaitForExit(kRunMs, &exitCode));
    // A launcher still running after the wait is terminated with 99 so that it does not outlive
    // the test.
    if (exitCode == STILL_ACTIVE) TerminateProcess(setup.process.Get(), 99);
    return exitCode;
  }

  std::vector<std::wstring> Record() const { return RecordLines(m_folder + L"\\siminstaller.log"); }
  bool InstallerRan() const {
    return GetFileAttributesW((m_folder + L"\\siminstaller.log").c_str()) !=
           INVALID_FILE_ATTRIBUTES;
  }

  TempFolder m_root;
  std::wstring m_folder;
  std::wstring m_temp;
  std::wstring m_launcher;
};

struct ArgumentCase {
  const wchar_t* arguments;
  const wchar_t* parameters;  // %T stands for the temporary folder
  std::vector<std::wstring> installerArguments;
  const wchar_t* show;
};

// Replaces each %T with the temp folder, so -f2%Ttest.log becomes -f2, then m_temp, then test.log,
// with no extra separator.
std::wstring WithTemp(std::wstring text, const std::wstring& temp) {
  for (size_t at; (at = text.find(L"%T")) != std::wstring::npos;) text.replace(at, 2, temp);
  return text;
}

// Each case checks three things: the parameter string as one value, the arguments the installer's
// command line splits into (quotes removed, so the -f2 path appears bare) and the show state.
TEST_F(SetupLauncher, ArgumentsBecomeTheInstallersParametersAndShowState) {
  const ArgumentCase cases[] = {
      {L"", L"", {}, L"1"},
      {L"-s", L"-s -f2\"%Ttest.log\"", {L"-s", L"-f2%Ttest.log"}, L"0"},
      {L"/S", L"-s -f2\"%Ttest.log\"", {L"-s", L"-f2%Ttest.log"}, L"0"},
      {L"-silent", L"-s -f2\"%Ttest.log\"", {L"-s", L"-f2%Ttest.log"}, L"0"},
      {L"-f2C:\\logs\\setup.log", L"", {}, L"1"},
      {L"-s \"-f2C:\\My Logs\\Setup.log\"",
       L"-s -f2\"c:\\my logs\\setup.log\"",
       {L"-s", L"-f2c:\\my logs\\setup.log"},
       L"0"},
      {L"-x", L"-x ", {L"-x"}, L"1"},
      {L"/x64", L"-x ", {L"-x"}, L"1"},
  };
  PlaceLauncher();
  PlaceInstaller();
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.arguments)));
    // Deleting the log first leaves each record holding only the current case's run.
    DeleteFileW((m_folder + L"\\siminstaller.log").c_str());
    EXPECT_EQ(Run(c.arguments), 0u);
    const std::vector<std::wstring> record = Record();
    EXPECT_EQ(RecordValues(record, L"parameters"),
              std::vector<std::wstring>{WithTemp(c.parameters, m_temp)});
    std::vector<std::wstring> expected;
    for (const std::wstring& argument : c.installerArguments)
      expected.push_back(WithTemp(argument, m_temp));
    EXPECT_EQ(RecordValues(record, L"arg"), expected);
    EXPECT_EQ(RecordValues(record, L"show"), std::vector<std::wstring>{c.show});
  }
}

TEST_F(SetupLauncher, InstallersExitCodeIsPassedOn) {
  PlaceLauncher();
  // The cast turns -5 into 4294967291, so the code has to be passed on as all 32 bits unchanged.
  for (const int code : {0, 7, 1603, -5}) {
    PlaceInstaller(L"VaroInstaller.exe", code);
    EXPECT_EQ(Run(L""), static_cast<DWORD>(code));
    EXPECT_EQ(Run(L"-s"), static_cast<DWORD>(code));
  }
}

TEST_F(SetupLauncher, LaunchersFolderAndNameSelectNoOption) {
  // Folder and name hold "-x" and "-s": they are the launcher's path, not its arguments.
  m_folder = m_root.Path() + L"qel-x64 -s";
  CreateDirectoryW(m_folder.c_str(), nullptr);
  PlaceLauncher(L"Install-x.exe");
  PlaceInstaller();
  EXPECT_EQ(Run(L""), 0u);
  EXPECT_EQ(RecordValues(Record(), L"parameters"), std::vector<std::wstring>{L""});
  EXPECT_EQ(RecordValues(Record(), L"show"), std::vector<std::wstring>{L"1"});
}

// With only Setup.exe in the folder there is no other exe to start.
TEST_F(SetupLauncher, NoInstallerGivesTheMessageAndOne) {
  PlaceLauncher();
  EXPECT_EQ(RunExpectingMessage(L"", L"Cannot find any exe file for setup."), 1u);
}

// Two installer packages beside the launcher: the one the folder lists last is started, alone.
TEST_F(SetupLauncher, OfTwoInstallersTheLastListedIsStarted) {
  PlaceLauncher();
  PlaceInstaller(L"VaroInstaller.exe", 5);
  PlaceInstaller(L"OtherInstaller.exe", 5);
  // The expected program is computed from the folder's own listing, the last entry other than
  // Setup.exe. Both copies exit with 5, so only the record's single program value shows which one
  // ran, and that it ran alone.
  std::wstring last;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((m_folder + L"\\*.exe").c_str(), &entry);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    if (_wcsicmp(entry.cFileName, L"Setup.exe") != 0) last = entry.cFileName;
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  EXPECT_EQ(Run(L"-s"), 5u);
  EXPECT_EQ(RecordValues(Record(), L"program"), std::vector<std::wstring>{last});
}

TEST_F(SetupLauncher, UnreadableFreeSpaceGivesTheMessageAndStartsNothing) {
  // A temporary folder on a volume that does not exist: its free space cannot be read, which the
  // rule counts as too little.
  PlaceLauncher();
  PlaceInstaller(L"VaroInstaller.exe", 0);
  const std::wstring temp = L"R:\\no volume\\";
  for (const wchar_t* arguments : {L"", L"-s"}) {
    EXPECT_EQ(RunExpectingMessage(arguments,
                                  L"The disk space in " + temp +
                                      L" is not enough, please delete unuseful files and run "
                                      L"setup.exe again.",
                                  temp),
              1u);
  }
  // No siminstaller.log exists, so neither run started the installer.
  EXPECT_FALSE(InstallerRan());
}

TEST_F(SetupLauncher, UninstallIsConfirmedAutomatically) {
  PlaceLauncher();
  PlaceInstaller(L"VaroInstaller.exe", 3, 2);
  EXPECT_EQ(Run(L"-x"), 3u);
  const std::vector<std::wstring> record = Record();
  EXPECT_EQ(RecordValues(record, L"pressed"), (std::vector<std::wstring>{L"1", L"6"}));
  EXPECT_EQ(RecordValues(record, L"end"), std::vector<std::wstring>{L"3"});
}

// An uninstall still starts the installer with -x and a blank, even though its temp volume does
// not exist.
TEST_F(SetupLauncher, UninstallIgnoresFreeSpace) {
  PlaceLauncher();
  PlaceInstaller(L"VaroInstaller.exe", 0);
  StartedProgram setup = Launch(L"-x", L"R:\\no volume\\");
  DWORD exitCode = STILL_ACTIVE;
  ASSERT_TRUE(setup.WaitForExit(kRunMs, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(RecordValues(Record(), L"parameters"), std::vector<std::wstring>{L"-x "});
}

TEST_F(SetupLauncher, TracesEachExaminedArgumentAndTheInstaller) {
  PlaceLauncher();
  PlaceInstaller();
  // The reader's lines carry the id of the process that wrote them, so only the launcher's are
  // kept below.
  DebugOutputReader trace;
  ASSERT_TRUE(trace.Started());
  StartedProgram setup = Launch(L"/S \"-F2C:\\Log Folder\\A.log\" -x -s");
  ASSERT_TRUE(setup.WaitForExit(kRunMs));
  // Waits up to 5 s for the three expected lines: two examined arguments and the installer path.
  trace.WaitForLines(3, 5000);
  std::vector<std::string> lines;
  for (const DebugLine& line : trace.Lines())
    if (line.pid == setup.processId) lines.push_back(line.text);
  // Arguments after the uninstall option are not examined, nor is the uninstall option traced.
  // The launcher's folder is lower-cased; the installer's name is as listed.
  std::string installer = "Exe=";
  // Mirrors the launcher's A-to-Z lower-casing of its folder to build the expected Exe= line.
  for (const wchar_t c : m_folder)
    installer += static_cast<char>(c >= L'A' && c <= L'Z' ? c + 32 : c);
  ASSERT_EQ(lines.size(), 3u);
  // Indices count from argv[1], and each traced line shows the argument lower-cased and ends with
  // CRLF.
  EXPECT_EQ(lines[0], "i=1 /s\r\n");
  EXPECT_EQ(lines[1], "i=2 -f2c:\\log folder\\a.log\r\n");
  EXPECT_EQ(lines[2], installer + "\\VaroInstaller.exe\r\n");
}

}  // namespace

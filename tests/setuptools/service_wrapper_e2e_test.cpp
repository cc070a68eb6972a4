// QELServiceWrapper.exe as a real process, run in a folder (with blanks) that holds the service
// host stand-in as XYNTService.exe; the wrapper itself stays in the build folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "live_window.h"
#include "record_file.h"
#include "test_process.h"

namespace {

// Upper bound in ms for each wait on the wrapper's exit or its dialog, so a hang fails the wait
// instead of stalling the run.
constexpr DWORD kRunMs = 60000;

// Each test gets a fresh root with a subfolder whose name has a blank. simxyntservice.exe is
// copied into it as XYNTService.exe, the wrapper runs with that subfolder as its working folder,
// and the host's log and the INI there are read back.
class ServiceWrapper : public testing::Test {
 protected:
  void SetUp() override {
    // m_root.Path() already ends in a separator, which is why the subfolder name is appended
    // directly.
    m_folder = m_root.Path() + L"service folder";
    ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW((ExecutableFolder() + L"simxyntservice.exe").c_str(),
                          (m_folder + L"\\XYNTService.exe").c_str(), FALSE));
  }

  // Only the file's existence matters to these tests; its content is just the two bytes MZ.
  void PutProgram(const std::wstring& relative) {
    std::ofstream((m_folder + L"\\" + relative).c_str(), std::ios::binary) << "MZ";
  }

  StartedProgram Start(const std::wstring& arguments) {
    return StartProgram(ExecutableFolder() + L"QELServiceWrapper.exe", arguments, m_folder);
  }

  // If the wrapper outlives kRunMs, the result stays STILL_ACTIVE, which fails every exit-code
  // expectation as well as the wait check.
  DWORD Run(const std::wstring& arguments) {
    StartedProgram wrapper = Start(arguments);
    EXPECT_TRUE(wrapper);
    DWORD exitCode = STILL_ACTIVE;
    EXPECT_TRUE(wrapper.WaitForExit(kRunMs, &exitCode));
    return exitCode;
  }

  std::vector<std::wstring> Commands() const {
    return RecordValues(RecordLines(m_folder + L"\\XYNTService.log"), L"command");
  }
  std::wstring Ini() const { return m_folder + L"\\XYNTService.ini"; }
  std::string IniText() const { return ReadWholeFile(Ini()); }
  bool Exists(const std::wstring& path) const {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  TempFolder m_root;
  std::wstring m_folder;
};

// Install is -i, then start is -r with the service name. The command line is quoted because the
// folder has a blank, and each logged line carries the INI's CommandLine and ServiceName as the
// host read them.
TEST_F(ServiceWrapper, InstallWritesTheIniThenInstallsAndStarts) {
  PutProgram(L"viewer.exe");
  EXPECT_EQ(Run(L"-i viewer.exe"), 0u);
  const std::wstring commandLine = L"\"" + m_folder + L"\\viewer.exe\"";
  EXPECT_EQ(Commands(), (std::vector<std::wstring>{
                            L"-i |CommandLine=" + commandLine + L"|ServiceName=viewer",
                            L"-r viewer|CommandLine=" + commandLine + L"|ServiceName=viewer"}));
}

// The INI holds other keys before the run. Only ServiceName and Process0's CommandLine may change,
// while CheckProcessSeconds must stay 30.
TEST_F(ServiceWrapper, InstallKeepsTheIniFilesOtherEntries) {
  std::ofstream(Ini().c_str(), std::ios::binary)
      << "[Settings]\r\nServiceName=old\r\nCheckProcessSeconds=30\r\n[Process0]\r\nCommandLine=old."
         "exe\r\n";
  CreateDirectoryW((m_folder + L"\\sub").c_str(), nullptr);
  PutProgram(L"sub\\prog.exe");
  Run(L"-I sub\\prog.exe");  // the option is compared lower-cased
  EXPECT_EQ(GetPrivateProfileIntW(L"Settings", L"CheckProcessSeconds", 0, Ini().c_str()), 30u);
  wchar_t value[512] = {};
  GetPrivateProfileStringW(L"Process0", L"CommandLine", L"", value, 512, Ini().c_str());
  EXPECT_EQ(std::wstring(value), L"\"" + m_folder + L"\\sub\\prog.exe\"");
  GetPrivateProfileStringW(L"Settings", L"ServiceName", L"", value, 512, Ini().c_str());
  EXPECT_EQ(std::wstring(value), L"prog");
  ASSERT_EQ(Commands().size(), 2u);
  // Only the start command's prefix is checked: -r followed by the new service name prog.
  EXPECT_EQ(Commands()[1].substr(0, 8), L"-r prog|");
}

// Uninstall runs stop (-k with the name derived from codex.exe, cod) and then remove (-u). The
// logged keys are the INI's kept values, and the byte-for-byte comparison shows the INI was not
// rewritten.
TEST_F(ServiceWrapper, UninstallStopsThenRemovesAndLeavesTheIni) {
  PutProgram(L"codex.exe");
  const std::string ini = "[Process0]\r\nCommandLine=kept\r\n[Settings]\r\nServiceName=kept\r\n";
  std::ofstream(Ini().c_str(), std::ios::binary) << ini;
  EXPECT_EQ(Run(L"-u codex.exe"), 0u);
  EXPECT_EQ(Commands(), (std::vector<std::wstring>{L"-k cod|CommandLine=kept|ServiceName=kept",
                                                   L"-u |CommandLine=kept|ServiceName=kept"}));
  EXPECT_EQ(IniText(), ini);
}

// Nothing is done for them, and the exit code says so.
TEST_F(ServiceWrapper, OtherOptionsAndEmptyServiceNamesDoNothing) {
  PutProgram(L"viewer.exe");
  PutProgram(L"x.exe");
  // -install is not taken as -i, so the wrapper ends with 1.
  EXPECT_EQ(Run(L"-install viewer.exe"), 1u);
  EXPECT_EQ(Run(L"-i x.exe"), 1u);  // its service name would be empty: nothing can be installed
  EXPECT_EQ(Run(L"-u x.exe"), 1u);
  // Neither a log nor an INI appears, so none of the three runs started the host or wrote
  // settings.
  EXPECT_FALSE(Exists(m_folder + L"\\XYNTService.log"));
  EXPECT_FALSE(Exists(Ini()));
}

// Each run blocks in a message box until OK is pressed. The message joins the working folder, a
// backslash and the program argument, and the title is the wrapper's name.
TEST_F(ServiceWrapper, MissingProgramShowsTheMessageAndRunsNothing) {
  for (const wchar_t* arguments : {L"-i nothere.exe", L"-u nothere.exe", L"-i"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(arguments)));
    StartedProgram wrapper = Start(arguments);
    ASSERT_TRUE(wrapper);
    HWND box = WaitForDialogOf(wrapper.processId, kRunMs);
    ASSERT_NE(box, nullptr);
    // Arguments longer than three characters name nothere.exe; -i alone leaves the program empty,
    // so the message names only the folder and a backslash.
    const std::wstring program = std::wstring(arguments).size() > 3 ? L"nothere.exe" : L"";
    EXPECT_EQ(StaticTexts(box),
              std::vector<std::wstring>{m_folder + L"\\" + program + L" dose not exist!"});
    EXPECT_EQ(WindowText(box), L"QELServiceWrapper");
    // The wrapper stays blocked in the box until OK is pressed, and only then ends with 1.
    PressButton(box, IDOK);
    DWORD exitCode = STILL_ACTIVE;
    EXPECT_TRUE(wrapper.WaitForExit(kRunMs, &exitCode));
    EXPECT_EQ(exitCode, 1u);
  }
  EXPECT_FALSE(Exists(m_folder + L"\\XYNTService.log"));
  EXPECT_FALSE(Exists(Ini()));
}

// No host program in the folder: the commands cannot run, and the wrapper says so by its exit code.
TEST_F(ServiceWrapper, AHostThatCannotBeStartedGivesOne) {
  // Removing the host copy makes every attempt to start it fail.
  ASSERT_TRUE(DeleteFileW((m_folder + L"\\XYNTService.exe").c_str()));
  PutProgram(L"viewer.exe");
  EXPECT_EQ(Run(L"-i viewer.exe"), 1u);
  EXPECT_EQ(Run(L"-u viewer.exe"), 1u);
  EXPECT_TRUE(Exists(Ini())) << "the INI file is written before the host is run";
}

// A host that runs but fails its commands: the wrapper runs them all and ends with 1.
TEST_F(ServiceWrapper, AHostThatFailsItsCommandsGivesOne) {
  std::ofstream(Ini().c_str(), std::ios::binary) << "[SimHost]\r\nExitCode=5\r\n";
  PutProgram(L"viewer.exe");
  EXPECT_EQ(Run(L"-i viewer.exe"), 1u);
  EXPECT_EQ(Run(L"-u viewer.exe"), 1u);
  const std::vector<std::wstring> commands = Commands();
  // The four commands are -i and -r from the install run, then -k and -u from the uninstall run,
  // each logged despite the failures before it.
  ASSERT_EQ(commands.size(), 4u) << "every command is still run";
  EXPECT_EQ(commands[0].substr(0, 3), L"-i ");
  EXPECT_EQ(commands[3].substr(0, 3), L"-u ");
}

// With no arguments the wrapper shows its dialog and keeps running until the dialog is closed, and
// no host is run.
TEST_F(ServiceWrapper, WithoutArgumentsTheDialogAsksForThem) {
  StartedProgram wrapper = Start(L"");
  ASSERT_TRUE(wrapper);
  HWND dialog = WaitForDialogOf(wrapper.processId, kRunMs);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(WindowText(dialog), L"QELServiceWrapper");
  EXPECT_EQ(StaticTexts(dialog), std::vector<std::wstring>{L"Give me parameter!"});
  EXPECT_FALSE(wrapper.WaitForExit(500));  // it waits for the user
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_TRUE(wrapper.WaitForExit(kRunMs));
  EXPECT_FALSE(Exists(m_folder + L"\\XYNTService.log"));
}

}  // namespace

// Nodbox.exe as a real process: each option's message box read back from the live window, in the
// language that LANG chooses.
#include <windows.h>

#include <gtest/gtest.h>

#include "live_window.h"
#include "test_process.h"

namespace {

constexpr DWORD kRunMs = 60000;
// The centre colour of the program's message icon; the question mark has none of it.
constexpr COLORREF kMessageIconColour = RGB(0, 255, 0);

const wchar_t kEnglishDevice[] =
    L"The USB Video Device has not found!\nPlease plug the USB Video Device and then run "
    L"installation again";
const wchar_t kEnglishAdmin[] =
    L"You do not have administrator privileges,Contact an administrator to install this "
    L"Application.";
const wchar_t kGermanDevice[] =
    L"Das USB-Videoger\u00e4t wurde nicht gefunden!\nBitte schlie\u00dfen Sie das "
    L"USB-Videoger\u00e4t an und starten Sie die Installation erneut.";
const wchar_t kGermanAdmin[] =
    L"Sie haben keine Administratorrechte. Wenden Sie sich an einen Administrator, um diese "
    L"Anwendung zu installieren.";

// The language is the Unix locale that Wine gives each process: ctest runs this test once with
// LANG in English and once in German (see tests/setuptools/CMakeLists.txt), and the program
// started here inherits it.
bool GermanByLang() {
  wchar_t lang[64] = {};
  GetEnvironmentVariableW(L"LANG", lang, 64);
  return wcsncmp(lang, L"de_", 3) == 0;
}

StartedProgram StartNodbox(const std::wstring& arguments) {
  return StartProgram(ExecutableFolder() + L"Nodbox.exe", arguments);
}

struct MessageCase {
  const wchar_t* option;
  const wchar_t* text;
};

TEST(Nodbox, EachOptionShowsItsMessageWithTheProgramsIcon) {
  const bool german = GermanByLang();
  const MessageCase cases[] = {
      {L"-pidvid", german ? kGermanDevice : kEnglishDevice},
      {L"-adm", german ? kGermanAdmin : kEnglishAdmin},
      {L"-PIDVID", german ? kGermanDevice : kEnglishDevice},
      {L"-Adm", german ? kGermanAdmin : kEnglishAdmin},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.option)));
    StartedProgram nodbox = StartNodbox(c.option);
    ASSERT_TRUE(nodbox);
    HWND box = WaitForDialogOf(nodbox.processId, kRunMs);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(VisibleWindowsOf(nodbox.processId), std::vector<HWND>{box});  // dialog hidden
    EXPECT_EQ(StaticTexts(box), std::vector<std::wstring>{c.text});
    EXPECT_EQ(WindowText(box), L"");
    EXPECT_EQ(ButtonIds(box), std::vector<int>{IDOK});
    // The box is on screen once it is found; give it a moment to paint.
    COLORREF colour = CLR_INVALID;
    for (int i = 0; i < 40 && colour != kMessageIconColour; ++i) {
      Sleep(50);
      colour = IconCentreColour(box);
    }
    EXPECT_EQ(colour, kMessageIconColour);
    PressButton(box, IDOK);
    EXPECT_TRUE(nodbox.WaitForExit(kRunMs));
  }
}

TEST(Nodbox, OtherArgumentsShowNothing) {
  for (const wchar_t* arguments : {L"", L"-pidvid2", L"adm", L"-help"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(arguments)));
    StartedProgram nodbox = StartNodbox(arguments);
    ASSERT_TRUE(nodbox);
    DWORD exitCode = STILL_ACTIVE;
    const bool ended = nodbox.WaitForExit(kRunMs, &exitCode);
    EXPECT_TRUE(ended);
    if (!ended) TerminateProcess(nodbox.process.Get(), 99);
  }
}

}  // namespace

// The capture confirmation dialog as the user meets it: its texts in the language that LANG gives
// the process (ctest runs this test once per language), and each way of closing it.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "live_window.h"
#include "press_ok_dlg.h"
#include "test_process.h"

using qel::utility::CPressOKDlg;

namespace {

constexpr DWORD kShowMs = 20000;

struct Texts {
  const wchar_t* lang;  // prefix of LANG
  const wchar_t* text;
  const wchar_t* caption;
  const wchar_t* button;
};
const Texts kTexts[] = {
    {L"zh_TW", L"\u6309\u78ba\u8a8d\u9375\u958b\u59cb\u9304\u5f71",
     L"\u6309\u4efb\u610f\u9375\u958b\u59cb\u9304\u5f71", L"\u78ba\u8a8d"},
    {L"zh_CN", L"\u6309\u4e0bOK\u5f00\u59cb\u6355\u83b7\u89c6\u9891",
     L"\u6309\u4e0b\u4efb\u4f55\u952e\u5f00\u59cb\u6355\u83b7", L"\u786e\u5b9a"},
    {L"", L"Press OK to start capture video", L"Press any key to capture", L"OK"},
};

const Texts& ExpectedTexts() {
  wchar_t lang[64] = {};
  GetEnvironmentVariableW(L"LANG", lang, 64);
  for (const Texts& t : kTexts)
    if (wcsncmp(lang, t.lang, wcslen(t.lang)) == 0) return t;
  return kTexts[2];
}

// The dialog run modally on a thread of its own, as the capture runs it on the caller's thread.
class ShownDialog {
 public:
  ShownDialog()
      : m_thread([this] {
          CPressOKDlg dialog(Module());
          m_result = dialog.DoModal(nullptr);
          m_ended = true;
        }) {
    m_window = WaitForDialogOf(GetCurrentProcessId(), kShowMs);
  }
  ~ShownDialog() {
    if (!m_ended && m_window) PostMessageW(m_window, WM_COMMAND, IDOK, 0);
    m_thread.join();
  }
  HWND Window() const { return m_window; }
  // The dialog's result once it has closed; -2 when it is still open after the time.
  INT_PTR WaitResult() {
    for (int i = 0; i < 400 && !m_ended; ++i) Sleep(50);
    return m_ended ? m_result.load() : -2;
  }

  static HINSTANCE Module() {
    static HMODULE library = LoadLibraryW((ExecutableFolder() + L"QELUtility.dll").c_str());
    return library;
  }

 private:
  HWND m_window = nullptr;
  std::atomic<INT_PTR> m_result{-1};
  std::atomic<bool> m_ended{false};
  std::thread m_thread;
};

ChildControl Control(HWND window, int id) {
  for (const ChildControl& c : ChildControls(window))
    if (c.id == id) return c;
  return {};
}

TEST(PressOKDialog, ShowsItsTextsInTheUsersLanguage) {
  ASSERT_NE(ShownDialog::Module(), nullptr);
  const Texts& expected = ExpectedTexts();
  ShownDialog dialog;
  ASSERT_NE(dialog.Window(), nullptr) << "the dialog did not appear";
  EXPECT_EQ(WindowText(dialog.Window()), expected.caption);
  const ChildControl text = Control(dialog.Window(), 1001);
  EXPECT_EQ(text.className, L"Static");
  EXPECT_EQ(text.text, expected.text);
  EXPECT_EQ(text.style & SS_TYPEMASK, SS_CENTER);
  const ChildControl ok = Control(dialog.Window(), IDOK);
  EXPECT_EQ(ok.text, expected.button);
  EXPECT_EQ(ok.style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_EQ(ButtonIds(dialog.Window()), std::vector<int>{IDOK});
}

TEST(PressOKDialog, AnyKeyClosesItAsOK) {
  for (WPARAM key : {WPARAM('A'), WPARAM(VK_SPACE), WPARAM(VK_ESCAPE), WPARAM(VK_F5)}) {
    SCOPED_TRACE(key);
    ShownDialog dialog;
    ASSERT_NE(dialog.Window(), nullptr);
    HWND focus = GetDlgItem(dialog.Window(), IDOK);
    PostMessageW(focus, WM_KEYDOWN, key, 1);
    EXPECT_EQ(dialog.WaitResult(), IDOK);
  }
}

TEST(PressOKDialog, OKAndTheCloseBoxCloseIt) {
  {
    ShownDialog dialog;
    ASSERT_NE(dialog.Window(), nullptr);
    PressButton(dialog.Window(), IDOK);
    EXPECT_EQ(dialog.WaitResult(), IDOK);
  }
  {
    ShownDialog dialog;
    ASSERT_NE(dialog.Window(), nullptr);
    PostMessageW(dialog.Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    // The capture goes on however the dialog ends; the close box ends it as a cancel would.
    EXPECT_EQ(dialog.WaitResult(), IDCANCEL);
  }
}

}  // namespace

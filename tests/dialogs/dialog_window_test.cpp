/*
 * Tests CDialogWindow and CDialogApp with a test dialog: OnInitDialog posts kRunChecks, so the
 * checks lambda runs once the dialog exists and its message loop runs, records visibility first,
 * and mostly ends the dialog. The tests cover the modal result, a hidden show flag, routing
 * through the message table, command matching, cancel, a modeless dialog in the caller's loop and
 * its destruction with its object, and the app's Run; SuppressShowWindow is tested on a bare
 * WINDOWPOS.
 */
#include "dialog_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dialog_app.h"
#include "hidden_window.h"
#include "test_dialog_ids.h"

namespace {

// Private message numbers above WM_APP, so no system message shares them.
constexpr UINT kRunChecks = WM_APP + 1;
constexpr UINT kAnswer = WM_APP + 2;
constexpr UINT kSeenFirst = WM_APP + 3;

class TestDialog : public CDialogWindow {
 public:
  TestDialog() : CDialogWindow(IDD_TEST_DIALOG) {}

  std::vector<std::wstring> log;
  bool visibleAfterShow = true;
  bool styleVisible = true;
  std::function<void(TestDialog&)> checks;

 protected:
  BOOL OnInitDialog() override {
    log.push_back(L"init");
    // Posted, not called, so the checks run after DoModal or Create has shown the dialog;
    // returning TRUE lets the system set the default focus.
    PostMessageW(Hwnd(), kRunChecks, 0, 0);
    return TRUE;
  }
  void OnDestroy() override { log.push_back(L"destroy"); }
  // kSeenFirst is answered here with 7 before the table is consulted, so the table's OnAnswer
  // entry for it never runs.
  MessageReply WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kSeenFirst) {
      log.push_back(L"before table");
      return Handled(7);
    }
    return CDialogWindow::WindowProc(message, wParam, lParam);
  }
  // Built once; WM_WINDOWPOSCHANGING goes to the OnWindowPosChanging inherited from CDialogWindow.
  const MessageTable& GetMessageTable() const override {
    static const MessageTable table = {
        OnMessage(WM_WINDOWPOSCHANGING, &TestDialog::OnWindowPosChanging),
        OnMessage(kRunChecks, &TestDialog::OnRunChecks),
        OnMessage(kAnswer, &TestDialog::OnAnswer),
        OnMessage(kSeenFirst, &TestDialog::OnAnswer),
        OnCommand(IDC_TEST_BUTTON, BN_CLICKED, &TestDialog::OnTestButton),
    };
    return table;
  }

 private:
  MessageReply OnRunChecks(WPARAM, LPARAM) {
    visibleAfterShow = IsWindowVisible(Hwnd()) != FALSE;
    styleVisible = (GetWindowLongW(Hwnd(), GWL_STYLE) & WS_VISIBLE) != 0;
    if (checks) checks(*this);
    return Handled();
  }
  MessageReply OnAnswer(WPARAM wParam, LPARAM) {
    log.push_back(L"answer");
    // Replies twice wParam: 21 gives 42, 4 gives 8.
    return Handled(static_cast<LRESULT>(wParam) * 2);
  }
  void OnTestButton() { log.push_back(L"button"); }
};

// Sends a button click as the control would.
void Click(HWND dialog, int id, WORD code = BN_CLICKED) {
  // WM_COMMAND carries the id in the low word, the notification in the high word, and the
  // control's handle in lParam.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, code),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

TEST(DialogWindow, ModalRunEndsWithTheGivenResult) {
  TestDialog dialog;
  dialog.checks = [](TestDialog& d) { d.EndDialog(42); };
  EXPECT_EQ(dialog.DoModal(), 42);
  EXPECT_EQ(dialog.log.front(), L"init");
  EXPECT_EQ(dialog.log.back(), L"destroy");
  // The window is gone once DoModal returns.
  EXPECT_EQ(dialog.Hwnd(), nullptr);
}

TEST(DialogWindow, HiddenDialogNeverBecomesVisible) {
  TestDialog dialog;
  // Show flag 0: even an explicit ShowWindow and SetWindowPos with SWP_SHOWWINDOW must leave the
  // dialog invisible.
  dialog.SetShowFlag(0);
  bool visibleAfterExplicitShow = true;
  dialog.checks = [&](TestDialog& d) {
    ShowWindow(d.Hwnd(), SW_SHOWNORMAL);
    SetWindowPos(d.Hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    visibleAfterExplicitShow = IsWindowVisible(d.Hwnd()) != FALSE;
    d.EndDialog(1);
  };
  EXPECT_EQ(dialog.DoModal(), 1);
  EXPECT_FALSE(dialog.visibleAfterShow);
  EXPECT_FALSE(dialog.styleVisible);
  EXPECT_FALSE(visibleAfterExplicitShow);
}

TEST(DialogWindow, ShownDialogIsVisible) {
  TestDialog dialog;
  dialog.checks = [](TestDialog& d) { d.EndDialog(1); };
  EXPECT_EQ(dialog.DoModal(), 1);
  EXPECT_TRUE(dialog.visibleAfterShow);
}

TEST(DialogWindow, MessageTableRoutesMessagesAndResults) {
  TestDialog dialog;
  LRESULT answer = 0, first = 0;
  dialog.checks = [&](TestDialog& d) {
    answer = SendMessageW(d.Hwnd(), kAnswer, 21, 0);
    first = SendMessageW(d.Hwnd(), kSeenFirst, 5, 0);
    d.EndDialog(1);
  };
  dialog.DoModal();
  EXPECT_EQ(answer, 42) << "the handler's result reaches the sender";
  EXPECT_EQ(first, 7) << "WindowProc sees the message before the table";
  EXPECT_EQ(std::count(dialog.log.begin(), dialog.log.end(), L"answer"), 1);
  EXPECT_EQ(std::count(dialog.log.begin(), dialog.log.end(), L"before table"), 1);
}

TEST(DialogWindow, CommandsMatchIdAndNotificationCode) {
  TestDialog dialog;
  dialog.checks = [](TestDialog& d) {
    Click(d.Hwnd(), IDC_TEST_BUTTON);
    // Same id with another code, and another id with the same code, must not reach OnTestButton,
    // so "button" is logged once.
    Click(d.Hwnd(), IDC_TEST_BUTTON, BN_SETFOCUS);
    Click(d.Hwnd(), IDC_OTHER_BUTTON);
    d.EndDialog(1);
  };
  dialog.DoModal();
  EXPECT_EQ(std::count(dialog.log.begin(), dialog.log.end(), L"button"), 1);
}

TEST(DialogWindow, CancelWithoutEntryEndsTheDialog) {
  TestDialog dialog;
  // IDCANCEL has no table entry, yet ends the dialog with IDCANCEL as its result.
  dialog.checks = [](TestDialog& d) { Click(d.Hwnd(), IDCANCEL); };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST(DialogWindow, ModelessDialogRunsInTheCallersLoop) {
  TestDialog dialog;
  dialog.SetShowFlag(0);
  bool ran = false;
  dialog.checks = [&](TestDialog& d) {
    ran = true;
    d.EndDialog(0);
    // PostQuitMessage(3) ends the caller's loop with 3.
    PostQuitMessage(3);
  };
  ASSERT_TRUE(dialog.Create());
  EXPECT_FALSE(dialog.IsModal());
  // Create returns with the window alive, so a sent message is answered before any loop runs.
  EXPECT_EQ(SendMessageW(dialog.Hwnd(), kAnswer, 4, 0), 8);
  EXPECT_EQ(RunMessageLoop(dialog.Hwnd()), 3);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(dialog.visibleAfterShow);
  EXPECT_EQ(dialog.Hwnd(), nullptr) << "EndDialog destroys a modeless dialog";
  EXPECT_EQ(dialog.log.back(), L"destroy");
}

TEST(DialogWindow, ModelessWindowGoesWithItsObject) {
  HWND hwnd = nullptr;
  {
    TestDialog dialog;
    dialog.SetShowFlag(0);
    ASSERT_TRUE(dialog.Create());
    hwnd = dialog.Hwnd();
    ASSERT_TRUE(IsWindow(hwnd));
  }
  // Destroying the object destroyed its window.
  EXPECT_FALSE(IsWindow(hwnd));
}

class CountingApp : public CDialogApp {
 public:
  bool initialised = false;

 protected:
  bool InitInstance() override {
    initialised = true;
    // Returning false ends Run at once, with the exit code set here.
    SetExitCode(5);
    return false;
  }
};

TEST(DialogApp, RunCallsInitAndReturnsTheExitCode) {
  CountingApp app;
  // Constructing the app makes it the current one.
  EXPECT_EQ(CDialogApp::Current(), &app);
  EXPECT_EQ(app.Run(GetModuleHandleW(nullptr)), 5);
  EXPECT_TRUE(app.initialised);
  EXPECT_EQ(app.Instance(), GetModuleHandleW(nullptr));
}

}  // namespace

namespace {

TEST(SuppressShowWindow, ClearsOnlyTheShowFlagAndOnlyWhileHidden) {
  WINDOWPOS position{};
  position.flags = SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE;
  // Flag 1 leaves the flags alone; flag 0 clears only SWP_SHOWWINDOW; a null record is ignored.
  SuppressShowWindow(&position, 1);
  EXPECT_EQ(position.flags, static_cast<UINT>(SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE));
  SuppressShowWindow(&position, 0);
  EXPECT_EQ(position.flags, static_cast<UINT>(SWP_NOMOVE | SWP_NOSIZE));
  SuppressShowWindow(nullptr, 0);  // no record: nothing to do
}

}  // namespace

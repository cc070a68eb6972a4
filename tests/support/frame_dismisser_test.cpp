// The closer of modal dialogs that the page frame program and the utility tests share: what it
// closes, what it leaves, what it notes, and that a watch with a time ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame_dismisser.h"

namespace {

bool Contains(const std::vector<std::wstring>& texts, const std::wstring& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A visible modeless dialog-class window of this thread, destroyed with the object.
class ModelessDialog {
 public:
  ModelessDialog()
      : window_(CreateWindowExW(0, MAKEINTATOM(32770), L"Left open", WS_POPUP | WS_VISIBLE, 0, 0, 200,
                                100, nullptr, nullptr, nullptr, nullptr)) {}
  ~ModelessDialog() {
    if (IsWindow(window_)) DestroyWindow(window_);
  }
  HWND Get() const { return window_; }

 private:
  HWND window_;
};

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TEST(FrameDismisser, ClosesAMessageBoxShownOnTheTestThreadAndNotesWhatItSaid) {
  FrameDismisser dismisser;
  MessageBoxW(nullptr, L"Nothing was saved.", L"Camera", MB_OK);
  EXPECT_EQ(dismisser.Dismissed(), 1);
  EXPECT_EQ(dismisser.Captions(), std::vector<std::wstring>{L"Camera"});
  EXPECT_TRUE(Contains(dismisser.LastTexts(), L"Nothing was saved."));
}

TEST(FrameDismisser, LeavesTheWindowsItWasToldOfAndEndsAtItsLimit) {
  ModelessDialog before;
  ASSERT_NE(before.Get(), nullptr);
  FrameDismisser::Options options;
  options.known = ProcessWindows();
  options.limit = 1;
  options.timeoutMs = 5000;
  FrameDismisser dismisser(options);
  MessageBoxW(nullptr, L"Closed", L"Second", MB_OK);
  dismisser.Wait();
  Pump();
  EXPECT_EQ(dismisser.Captions(), std::vector<std::wstring>{L"Second"});
  EXPECT_TRUE(IsWindow(before.Get())) << "a window from before the call stays";
}

TEST(FrameDismisser, AWatchWithATimeEndsWhenNothingOpens) {
  FrameDismisser::Options options;
  options.limit = 1;
  options.timeoutMs = 300;
  FrameDismisser dismisser(options);
  dismisser.Wait();
  EXPECT_EQ(dismisser.Dismissed(), 0);
  EXPECT_TRUE(dismisser.Captions().empty());
  EXPECT_TRUE(dismisser.LastTexts().empty());
}

TEST(FrameDismisser, WithoutAListOfKnownWindowsEveryDialogOfTheProcessIsTaken) {
  ModelessDialog open;
  ASSERT_NE(open.Get(), nullptr);
  FrameDismisser dismisser(100);
  const DWORD end = GetTickCount() + 3000;
  while (dismisser.Dismissed() == 0 && GetTickCount() < end) {
    Pump();
    Sleep(10);
  }
  ASSERT_GE(dismisser.Dismissed(), 1);
  EXPECT_EQ(dismisser.Captions()[0], L"Left open");
}

}  // namespace

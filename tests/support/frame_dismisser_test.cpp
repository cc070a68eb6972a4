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
      : window_(CreateWindowExW(0, MAKEINTATOM(32770), L"Left open", WS_POPUP | WS_VISIBLE, 0, 0,
                                200, 100, nullptr, nullptr, nullptr, nullptr)) {}
  ~ModelessDialog() {
    if (IsWindow(window_)) DestroyWindow(window_);
  }
  HWND Get() const { return window_; }

 private:
  HWND window_;
};

INT_PTR CALLBACK ModalProc(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

// A modal dialog with a caption and one line of text, as a property frame or a message box is
// shown: the call returns once the dialog has been closed. Not a message box: after one, a later
// AVI capture test in the same Wine session hangs.
INT_PTR ShowModal(const std::wstring& caption, const std::wstring& text) {
  std::vector<WORD> t;
  auto add32 = [&t](DWORD v) {
    t.push_back(LOWORD(v));
    t.push_back(HIWORD(v));
  };
  auto addText = [&t](const std::wstring& s) {
    t.insert(t.end(), s.begin(), s.end());
    t.push_back(0);
  };
  add32(WS_POPUP | WS_CAPTION | WS_VISIBLE);  // style
  add32(0);                                   // extended style
  t.insert(t.end(), {1, 10, 10, 160, 40});    // one item, x, y, cx, cy
  t.insert(t.end(), {0, 0});                  // no menu, the dialog class
  addText(caption);
  if (t.size() % 2) t.push_back(0);  // items start on a DWORD
  add32(WS_CHILD | WS_VISIBLE | SS_LEFT);
  add32(0);
  t.insert(t.end(), {5, 5, 150, 10, 100, 0xFFFF, 0x0082});  // x, y, cx, cy, id, a static
  addText(text);
  t.push_back(0);  // no creation data
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                 reinterpret_cast<const DLGTEMPLATE*>(t.data()), nullptr,
                                 ModalProc, 0);
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TEST(FrameDismisser, ClosesAModalDialogShownOnTheTestThreadAndNotesWhatItSaid) {
  FrameDismisser dismisser;
  EXPECT_EQ(ShowModal(L"Camera", L"Nothing was saved."), IDCANCEL);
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
  EXPECT_EQ(ShowModal(L"Second", L"Closed"), IDCANCEL);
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

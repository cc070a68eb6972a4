// The message box with a replacement icon, in this process: the icon it shows and the end of its
// hook, whether the box was shown or failed.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "icon_message_box.h"
#include "live_window.h"

namespace {

INT_PTR CALLBACK ProbeProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// A dialog of this thread, made from a template in memory; a leftover hook would subclass it.
HWND CreateProbeDialog() {
  // style, extended style, item count, x, y, cx, cy, then no menu, default class, no title.
  std::vector<WORD> dialogTemplate = {
      LOWORD(WS_POPUP), HIWORD(WS_POPUP), 0, 0, 0, 0, 0, 0, 10, 10, 0, 0, 0};
  return CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                    reinterpret_cast<DLGTEMPLATE*>(dialogTemplate.data()), nullptr,
                                    &ProbeProc, 0);
}

LONG_PTR ProcedureOfNewDialog() {
  HWND dialog = CreateProbeDialog();
  EXPECT_NE(dialog, nullptr);
  const LONG_PTR procedure = GetWindowLongPtrW(dialog, GWLP_WNDPROC);
  DestroyWindow(dialog);
  return procedure;
}

// Answers the first message box of this process from another thread: reads its icon and OKs it.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(DWORD waitMs = 10000)
      : m_thread([this, waitMs] {
          HWND box = WaitForDialogOf(GetCurrentProcessId(), waitMs);
          if (!box) return;
          for (const ChildControl& control : ChildControls(box))
            if ((control.style & SS_TYPEMASK) == SS_ICON && m_icon == nullptr)
              m_icon = reinterpret_cast<HICON>(SendMessageW(control.window, STM_GETICON, 0, 0));
          m_buttons = ButtonIds(box);
          m_caption = WindowText(box);
          PressButton(box, IDOK);
        }) {}
  ~BoxAnswerer() {
    if (m_thread.joinable()) m_thread.join();
  }
  void Join() { m_thread.join(); }

  std::atomic<HICON> m_icon{nullptr};
  std::vector<int> m_buttons;
  std::wstring m_caption;

 private:
  std::thread m_thread;
};

TEST(IconMessageBox, ShowsTheReplacementIconAndEndsItsHookWithTheBox) {
  const LONG_PTR plainProcedure = ProcedureOfNewDialog();
  HICON icon = LoadIconW(nullptr, IDI_WARNING);
  int result = 0;
  {
    BoxAnswerer answerer;
    CIconMessageBox box(nullptr, "Text", "", MB_ICONQUESTION | MB_OK);
    box.SetIcon(icon);
    result = box.Show();
    answerer.Join();
    EXPECT_EQ(answerer.m_icon.load(), icon);
    EXPECT_EQ(answerer.m_buttons, std::vector<int>{IDOK});
    EXPECT_EQ(answerer.m_caption, L"");
  }
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(ProcedureOfNewDialog(), plainProcedure);
}

TEST(IconMessageBox, HookEndsWhenTheBoxCannotBeShown) {
  const LONG_PTR plainProcedure = ProcedureOfNewDialog();
  HWND gone = CreateProbeDialog();
  DestroyWindow(gone);
  {
    BoxAnswerer answerer(2000);  // should a box appear after all, it is answered, not left
    {
      CIconMessageBox box(gone, "Text", "", MB_ICONQUESTION | MB_OK);
      box.SetIcon(LoadIconW(nullptr, IDI_WARNING));
      EXPECT_LE(box.Show(), 0);  // 0 on Windows, -1 on Wine
    }
    EXPECT_EQ(ProcedureOfNewDialog(), plainProcedure);
    // Nothing to answer: let the answerer's wait run out.
  }
}

}  // namespace

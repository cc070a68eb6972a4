// The batch runner's dialog: its initialisation runs the command line's option, then it closes
// itself, so it is on screen only for a moment.
#pragma once

#include <windows.h>

#include "dialog_window.h"

class CKestrunWinDlg : public CDialogWindow {
 public:
  CKestrunWinDlg();
  const wchar_t* RuntimeClassName() const override { return L"CKestrunWinDlg"; }
  // True when the option failed ("No device"): the program then exits with 1.
  bool Failed() const { return m_failed; }

 protected:
  BOOL OnInitDialog() override;

 private:
  bool m_failed = false;
};

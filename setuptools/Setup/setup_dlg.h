// The launcher's dialog: never shown; its initialisation starts the installer and waits for it.
#pragma once

#include <windows.h>

#include <string>

#include "dialog_window.h"

class CQELSetupDlg : public CDialogWindow {
 public:
  CQELSetupDlg();

 protected:
  BOOL OnInitDialog() override;
  const MessageTable& GetMessageTable() const override;

 private:
  // The launcher's exit code: 1 when nothing was started, else the installer's (or -1).
  int Launch();
  void ShowMessage(const std::wstring& text);

  int m_silent = 0;
  int m_argumentCount = 0;
  std::wstring m_logArgument;
  HICON m_hIcon = nullptr;
};

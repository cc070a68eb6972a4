// The service wrapper's dialog: with arguments it does its work in its initialisation and closes;
// without, it stays on screen saying so.
#pragma once

#include "dialog_window.h"

class CQELServiceWrapperDlg : public CDialogWindow {
 public:
  CQELServiceWrapperDlg();

 protected:
  BOOL OnInitDialog() override;

 public:
  // True when the program file did not exist or the host could not be run: exit code 1.
  bool Failed() const { return m_failed; }

 private:
  bool m_failed = false;
};

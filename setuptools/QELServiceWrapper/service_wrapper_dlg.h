// The service wrapper's dialog: with arguments it does its work in its initialisation and closes;
// without, it stays on screen saying so.
#pragma once

#include "dialog_window.h"

class CQELServiceWrapperDlg : public CDialogWindow {
 public:
  CQELServiceWrapperDlg();

 protected:
  BOOL OnInitDialog() override;
};

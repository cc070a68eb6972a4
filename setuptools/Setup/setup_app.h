// The launcher's application object: runs the hidden main dialog and returns its exit code.
#pragma once

#include "dialog_app.h"

class CQELSetupApp : public CDialogApp {
 public:
  // 1 until an installer has run: every way out before that is a failure.
  CQELSetupApp() { SetExitCode(1); }
  void SetResult(int code) { SetExitCode(code); }

 protected:
  bool InitInstance() override;
};

extern CQELSetupApp theApp;

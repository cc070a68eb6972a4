// The batch runner's application object: shows the main dialog modally and ends when it closes.
#pragma once

#include "dialog_app.h"

class CKestrunWinApp : public CDialogApp {
 protected:
  bool InitInstance() override;
};

extern CKestrunWinApp theApp;

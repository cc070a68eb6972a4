// The message box program's application object: runs the hidden main dialog modally.
#pragma once

#include "dialog_app.h"

class CNodboxApp : public CDialogApp {
 protected:
  bool InitInstance() override;
};

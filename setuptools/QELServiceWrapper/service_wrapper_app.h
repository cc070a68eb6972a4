// The service wrapper's application object: runs the main dialog modally.
#pragma once

#include "dialog_app.h"

class CQELServiceWrapperApp : public CDialogApp {
 protected:
  bool InitInstance() override;
};

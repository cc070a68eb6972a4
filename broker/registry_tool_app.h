// The broker's application object: runs the hidden main dialog modally.
#pragma once

#include "dialog_app.h"

class CQELRegistryToolApp : public CDialogApp {
 protected:
  bool InitInstance() override;
};

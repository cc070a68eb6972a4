/*
 * Creates the launcher's application object and runs its hidden main dialog at start.
 */
#include "setup_app.h"

#include <windows.h>

#include "setup_dlg.h"

CQELSetupApp theApp;

bool CQELSetupApp::InitInstance() { return RunModalMainDialog<CQELSetupDlg>(this); }

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return CDialogApp::Current()->Run(instance);
}

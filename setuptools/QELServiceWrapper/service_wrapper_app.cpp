/*
 * Runs the service wrapper's dialog modally as the main window and sets the exit code to 1 when it
 * failed, else 0.
 */
#include "service_wrapper_app.h"

#include <windows.h>

#include "service_wrapper_dlg.h"

CQELServiceWrapperApp theApp;

bool CQELServiceWrapperApp::InitInstance() {
  CQELServiceWrapperDlg dialog;
  SetMainWindow(&dialog);
  dialog.DoModal();
  SetMainWindow(nullptr);
  SetExitCode(dialog.Failed() ? 1 : 0);
  return false;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return CDialogApp::Current()->Run(instance);
}

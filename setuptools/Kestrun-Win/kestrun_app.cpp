/*
 * Starts the batch runner: the application object runs the main dialog modally and turns its
 * failure flag into exit code 1, or 0 on success.
 */
#include "kestrun_app.h"

#include <windows.h>

#include "kestrun_dlg.h"

CKestrunWinApp theApp;

bool CKestrunWinApp::InitInstance() {
  CKestrunWinDlg dialog;
  SetMainWindow(&dialog);
  dialog.DoModal();
  // Cleared before the local dialog is destroyed, so no pointer to it stays behind.
  SetMainWindow(nullptr);
  SetExitCode(dialog.Failed() ? 1 : 0);
  return false;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return CDialogApp::Current()->Run(instance);
}

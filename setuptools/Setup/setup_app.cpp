#include "setup_app.h"

#include <windows.h>

#include "setup_dlg.h"

CQELSetupApp theApp;

bool CQELSetupApp::InitInstance() {
  CQELSetupDlg dialog;
  SetMainWindow(&dialog);
  dialog.DoModal();
  SetMainWindow(nullptr);
  return false;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return CDialogApp::Current()->Run(instance);
}

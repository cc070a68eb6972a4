#include "nodbox_app.h"

#include <windows.h>

#include "nodbox_dlg.h"

CNodboxApp theApp;

bool CNodboxApp::InitInstance() {
  CNodboxDlg dialog;
  SetMainWindow(&dialog);
  dialog.DoModal();
  SetMainWindow(nullptr);
  return false;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return CDialogApp::Current()->Run(instance);
}

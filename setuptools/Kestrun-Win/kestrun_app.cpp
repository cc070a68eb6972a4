#include "kestrun_app.h"

#include <windows.h>

#include "kestrun_dlg.h"

CKestrunWinApp theApp;

bool CKestrunWinApp::InitInstance() { return RunModalMainDialog<CKestrunWinDlg>(this); }

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return CDialogApp::Current()->Run(instance);
}

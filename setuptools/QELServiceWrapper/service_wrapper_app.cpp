#include "service_wrapper_app.h"

#include <windows.h>

#include "service_wrapper_dlg.h"

CQELServiceWrapperApp theApp;

bool CQELServiceWrapperApp::InitInstance() { return RunModalMainDialog<CQELServiceWrapperDlg>(this); }

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return CDialogApp::Current()->Run(instance);
}

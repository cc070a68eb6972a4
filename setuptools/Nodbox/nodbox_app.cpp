/*
 * Starts the message box program: the application object runs its main dialog modally through the
 * shared helper.
 */
#include "nodbox_app.h"

#include <windows.h>

#include "nodbox_dlg.h"

CNodboxApp theApp;

bool CNodboxApp::InitInstance() { return RunModalMainDialog<CNodboxDlg>(this); }

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return CDialogApp::Current()->Run(instance);
}

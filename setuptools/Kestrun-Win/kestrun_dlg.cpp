/*
 * Runs the one action that the command line names from the dialog's initialisation and records
 * whether it failed. It then posts WM_CLOSE, so the dialog closes as soon as its message loop
 * runs.
 */
#include "kestrun_dlg.h"

#include "kestrun_options.h"
#include "module_folder.h"
#include "module_wait.h"
#include "resource.h"
#include "sensor_batch.h"
#include "setup_files.h"
#include "trace_log.h"

CKestrunWinDlg::CKestrunWinDlg() : CDialogWindow(IDD_KESTRUNWIN_DIALOG) {}

BOOL CKestrunWinDlg::OnInitDialog() {
  const KestrunCommand command = ParseKestrunCommand(GetCommandLineW());
  const std::wstring ownFolder = ModuleFolder(nullptr);
  switch (command.action) {
    case KestrunAction::SensorBatch:
      // SensorBatch returns true on success, so its negation becomes the failure flag that the
      // application turns into the exit code.
      m_failed = !SensorBatch(command.sensorNumber, ownFolder);
      break;
    case KestrunAction::SensorWithoutNumber:
      TraceLog(L"Kestrun-Win: -sensor needs a sensor number");
      m_failed = true;
      break;
    case KestrunAction::DeleteSetupFiles:
      DeleteSetupFiles(ownFolder);
      break;
    case KestrunAction::WaitForModules:
      WaitUntilModulesUnloaded(command.moduleNames, Hwnd());
      break;
    case KestrunAction::None:
      break;
  }
  // The close is posted, not sent, so it arrives after initialisation has returned.
  PostMessageW(Hwnd(), WM_CLOSE, 0, 0);
  return TRUE;
}

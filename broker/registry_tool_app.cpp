#include "registry_tool_app.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <memory>

#include "broker_objects.h"
#include "registry_tool_dlg.h"
#include "shared_param_block.h"

// Constructed in this order before wWinMain: the application, then the single-instance guard and
// the objects the broker holds, so that a second broker stops before it touches any of them and
// the block exists before the dialog.
CQELRegistryToolApp theApp;
BrokerObjects g_brokerObjects;
SharedParamBlock& g_sharedParamBlock = g_brokerObjects.Block();

namespace {

struct CloseBlockAtExit {
  CloseBlockAtExit() {
    std::atexit([] { g_sharedParamBlock.CloseSharedParamBlock(); });
  }
} g_closeBlockAtExit;

}  // namespace

bool CQELRegistryToolApp::InitInstance() {
  if (!g_brokerObjects.MayRun()) {
    SetExitCode(1);
    return false;
  }
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);

  auto dialog = std::make_unique<CQELRegistryToolDlg>();
  SetMainWindow(dialog.get());
  const INT_PTR result = dialog->DoModal();
  SetMainWindow(nullptr);
  SetExitCode(result == kPipeNameHeld || result == kPipeServerEnded ? 1 : 0);
  // A pipe thread that did not end may still call into the dialog: it stays until the process ends.
  if (dialog->PipeThreadLeftRunning()) (void)dialog.release();
  return false;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return CDialogApp::Current()->Run(instance);
}

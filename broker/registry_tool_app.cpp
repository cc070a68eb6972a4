#include "registry_tool_app.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <memory>

#include "registry_tool_dlg.h"
#include "shared_param_block.h"

// Constructed in this order before wWinMain: the application, then the block, opened at once so
// that it exists before the dialog.
CQELRegistryToolApp theApp;
SharedParamBlock g_sharedParamBlock;

namespace {

struct OpenBlockAtStart {
  OpenBlockAtStart() {
    g_sharedParamBlock.OpenSharedParamBlock();
    std::atexit([] { g_sharedParamBlock.CloseSharedParamBlock(); });
  }
} g_openBlockAtStart;

}  // namespace

bool CQELRegistryToolApp::InitInstance() {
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

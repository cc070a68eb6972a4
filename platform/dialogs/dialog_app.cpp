/*
 * Tracks the first-constructed application object for Current, runs it, and pumps messages, giving
 * the main dialog first refusal for its keyboard navigation.
 */
#include "dialog_app.h"

#include "dialog_window.h"

namespace {
CDialogApp* g_application = nullptr;
}  // namespace

CDialogApp::CDialogApp() {
  if (!g_application) g_application = this;
}

CDialogApp::~CDialogApp() {
  if (g_application == this) g_application = nullptr;
}

CDialogApp* CDialogApp::Current() { return g_application; }

int CDialogApp::Run(HINSTANCE instance) {
  m_instance = instance;
  if (InitInstance()) {
    m_exitCode = RunMessageLoop(m_mainWindow ? m_mainWindow->Hwnd() : nullptr);
  }
  return ExitInstance();
}

int RunMessageLoop(HWND dialog) {
  MSG msg;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // GetMessageW returns 0 for WM_QUIT, whose wParam becomes the exit code, and -1 on error.
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got == -1) return -1;
    if (dialog && IsWindow(dialog) && IsDialogMessageW(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

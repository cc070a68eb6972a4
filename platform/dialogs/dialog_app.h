// The program's one application object: it runs InitInstance, then (for modeless main windows)
// the message loop, then ExitInstance.
#pragma once

#include <windows.h>

class CDialogWindow;

class CDialogApp {
 public:
  // The object constructed first becomes the program's application object.
  CDialogApp();
  virtual ~CDialogApp();
  CDialogApp(const CDialogApp&) = delete;
  CDialogApp& operator=(const CDialogApp&) = delete;

  static CDialogApp* Current();

  // InitInstance; when it returns true, the message loop until WM_QUIT; then ExitInstance, whose
  // result is the program's exit code.
  int Run(HINSTANCE instance);

  HINSTANCE Instance() const { return m_instance; }
  CDialogWindow* MainWindow() const { return m_mainWindow; }
  void SetMainWindow(CDialogWindow* window) { m_mainWindow = window; }

 protected:
  // False ends the program without a message loop (a modal main dialog has run already).
  virtual bool InitInstance() { return false; }
  virtual int ExitInstance() { return m_exitCode; }
  void SetExitCode(int code) { m_exitCode = code; }

 private:
  HINSTANCE m_instance = nullptr;
  CDialogWindow* m_mainWindow = nullptr;
  int m_exitCode = 0;
};

// InitInstance of a program whose main window is one modal dialog: runs it, then ends the program.
template <class Dialog>
bool RunModalMainDialog(CDialogApp* app) {
  Dialog dialog;
  app->SetMainWindow(&dialog);
  dialog.DoModal();
  app->SetMainWindow(nullptr);
  return false;
}

// The message loop of modeless dialogs: dialog keys go to the main window.
int RunMessageLoop(HWND dialog);

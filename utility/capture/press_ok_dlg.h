// The modal "Press OK" dialog that a capture waits on before its stream flows. Its texts come
// from the string table in the user interface's language; any key pressed while it has the input
// closes it as OK does, and so do OK and its close box.
#pragma once

#include <windows.h>

#include "dialog_window.h"

namespace qel::utility {

class CPressOKDlg : public CDialogWindow {
 public:
  // The dialog and its strings are read from `resourceModule` (the utility library).
  explicit CPressOKDlg(HINSTANCE resourceModule);
  const wchar_t* RuntimeClassName() const override { return L"CPressOKDlg"; }

 protected:
  BOOL OnInitDialog() override;
  void OnDestroy() override;
  const MessageTable& GetMessageTable() const override;

  // Sees each message of the dialog's modal loop meant for the dialog or one of its controls
  // before the dialog's own key handling; true: handled, not dispatched.
  virtual bool PreTranslateMessage(MSG* msg);

 private:
  void OnOK() override;
  static LRESULT CALLBACK MessageFilter(int code, WPARAM wParam, LPARAM lParam);

  HINSTANCE m_module;
  HHOOK m_filter = nullptr;
  CPressOKDlg* m_outerDialog = nullptr;  // the one whose filter was active before ours
};

// The module that holds this code (the utility library's own handle).
HINSTANCE CaptureResourceModule();

}  // namespace qel::utility
